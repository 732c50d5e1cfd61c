#include "platform/xlswriter/BuiltInNumberFormats.h"
#include "platform/xlswriter/XlsWriter.h"
#include "platform/xlswriter/SaveTarget.h"

#include <xlsxwriter.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string Utf8(const std::wstring& s) {
    std::string out;
    out.reserve(s.size());
    for (wchar_t wc : s) {
        uint32_t c = uint32_t(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string ArrayText(const std::string& formula) {
    std::string out(1, '{');
    out += formula;
    out += '}';
    return out;
}

const char* ErrorText(uint8_t code) {
    switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    default: return "#N/A";
    }
}

class XlsxBuilder {
public:
    XlsxBuilder(const XlsBook& book, lxw_workbook* wb) : m_book(book), m_wb(wb) {}

    bool Build(std::wstring* error) {
        m_formats.assign(m_book.styles.size(), nullptr);
        for (const XlsSheet& sheet : m_book.sheets) {
            std::string name = Utf8(sheet.name);
            lxw_worksheet* ws = workbook_add_worksheet(m_wb, name.c_str());
            if (!ws) return Fail(error, L"the sheet name \"" + sheet.name + L"\" cannot be written");
            if (!WriteSheet(sheet, ws)) return Fail(error, L"the sheet \"" + sheet.name + L"\" cannot be written");
        }
        if (m_book.sheets.empty()) workbook_add_worksheet(m_wb, nullptr);
        return true;
    }

private:
    static bool Fail(std::wstring* error, const std::wstring& text) {
        if (error) *error = text;
        return false;
    }

    // A BIFF colour index as a colour, or -1 for "leave it out".
    long Colour(uint16_t index) const {
        if (index >= 8 && index < 64 && m_book.palette.size() == 56 && m_book.palette[index - 8] <= 0xFFFFFF)
            return long(m_book.palette[index - 8]);
        return -1;
    }

    lxw_format* Format(uint32_t style) {
        if (style >= m_book.styles.size()) style = 0;
        if (m_formats[style]) return m_formats[style];
        const XlsCellStyle& s = m_book.styles[style];
        lxw_format* f = workbook_add_format(m_wb);
        const XlsFont& font = s.font < m_book.fonts.size() ? m_book.fonts[s.font] : m_book.fonts.front();
        std::string fontName = Utf8(font.name.empty() ? L"Arial" : font.name);
        format_set_font_name(f, fontName.c_str());
        format_set_font_size(f, font.heightTwips / 20.0);
        if (font.bold) format_set_bold(f);
        if (font.italic) format_set_italic(f);
        if (font.strikeout) format_set_font_strikeout(f);
        switch (font.underline) {
        case 1: format_set_underline(f, LXW_UNDERLINE_SINGLE); break;
        case 2: format_set_underline(f, LXW_UNDERLINE_DOUBLE); break;
        case 0x21: format_set_underline(f, LXW_UNDERLINE_SINGLE_ACCOUNTING); break;
        case 0x22: format_set_underline(f, LXW_UNDERLINE_DOUBLE_ACCOUNTING); break;
        default: break;
        }
        if (long c = Colour(font.colorIndex); c >= 0) format_set_font_color(f, lxw_color_t(c));
        if (const int builtIn = XlsBuiltInNumberFormatIndex(s.numberFormat); builtIn > 0) {
            format_set_num_format_index(f, uint8_t(builtIn));
        } else if (!s.numberFormat.empty() && s.numberFormat != L"General") {
            std::string nf = Utf8(s.numberFormat);
            format_set_num_format(f, nf.c_str());
        }
        // BIFF fill patterns and line styles use the same codes as the OOXML ones the
        // library takes; code 0 leaves the fill or the edge out.
        if (s.fillPattern && s.fillPattern <= 18) {
            format_set_pattern(f, s.fillPattern);
            if (long c = Colour(s.fillForeground); c >= 0) format_set_fg_color(f, lxw_color_t(c));
            if (long c = Colour(s.fillBackground); c >= 0 && s.fillPattern != 1) format_set_bg_color(f, lxw_color_t(c));
        }
        auto edge = [this, f](const XlsBorder& b, void (*setStyle)(lxw_format*, uint8_t),
                              void (*setColour)(lxw_format*, lxw_color_t)) {
            if (!b.style || b.style > 13) return;
            setStyle(f, b.style);
            if (long c = Colour(b.colorIndex); c >= 0) setColour(f, lxw_color_t(c));
        };
        edge(s.left, format_set_left, format_set_left_color);
        edge(s.right, format_set_right, format_set_right_color);
        edge(s.top, format_set_top, format_set_top_color);
        edge(s.bottom, format_set_bottom, format_set_bottom_color);
        if (s.diagonal.style && s.diagonal.style <= 13 && (s.diagonalDown || s.diagonalUp)) {
            format_set_diag_type(f, s.diagonalDown && s.diagonalUp ? LXW_DIAGONAL_BORDER_UP_DOWN
                                    : s.diagonalUp                 ? LXW_DIAGONAL_BORDER_UP
                                                                   : LXW_DIAGONAL_BORDER_DOWN);
            format_set_diag_border(f, s.diagonal.style);
            if (long c = Colour(s.diagonal.colorIndex); c >= 0) format_set_diag_color(f, lxw_color_t(c));
        }
        if (s.horizontalAlign >= 1 && s.horizontalAlign <= 7) format_set_align(f, s.horizontalAlign);
        switch (s.verticalAlign) {
        case 0: format_set_align(f, LXW_ALIGN_VERTICAL_TOP); break;
        case 1: format_set_align(f, LXW_ALIGN_VERTICAL_CENTER); break;
        case 3: format_set_align(f, LXW_ALIGN_VERTICAL_JUSTIFY); break;
        case 4: format_set_align(f, LXW_ALIGN_VERTICAL_DISTRIBUTED); break;
        default: break;
        }
        if (s.wrap) format_set_text_wrap(f);
        if (!s.locked) format_set_unlocked(f);
        m_formats[style] = f;
        return f;
    }

    bool WriteSheet(const XlsSheet& sheet, lxw_worksheet* ws) {
        for (const XlsColumnInfo& c : sheet.columns) {
            if (c.firstCol > 255) continue;
            lxw_row_col_options opt{};
            opt.hidden = c.hidden;
            worksheet_set_column_opt(ws, c.firstCol, std::min<uint16_t>(std::max(c.lastCol, c.firstCol), 255),
                                     c.width / 256.0, c.style ? Format(c.style) : nullptr, &opt);
        }
        for (const XlsRowInfo& r : sheet.rows) {
            lxw_row_col_options opt{};
            opt.hidden = r.hidden;
            worksheet_set_row_opt(ws, r.row, r.customHeight ? r.heightTwips / 20.0 : LXW_DEF_ROW_HEIGHT,
                                  r.hasStyle ? Format(r.style) : nullptr, &opt);
        }
        // Merges first: the library writes an empty first cell that the cell written next replaces.
        for (const XlsRange& m : sheet.merges) {
            if (m.firstCol > 255 || m.lastRow < m.firstRow || m.lastCol < m.firstCol) continue;
            if (m.firstRow == m.lastRow && m.firstCol == m.lastCol) continue;
            worksheet_merge_range(ws, m.firstRow, m.firstCol, m.lastRow, std::min<uint16_t>(m.lastCol, 255), "", nullptr);
        }
        for (const XlsCell& c : sheet.cells) {
            if (c.col > 255) continue;
            lxw_format* f = c.style ? Format(c.style) : nullptr;
            // Cells of an array formula's range other than its anchor keep only their values.
            if (!c.formulaText.empty() && !c.isArrayMember) {
                std::string text(1, '=');
                text += Utf8(c.formulaText);
                if (c.isArrayAnchor) {
                    double value = c.value.kind == XlsValueKind::Number ? c.value.number : 0;
                    worksheet_write_array_formula_num(ws, c.row, c.col, std::max(c.arrayLastRow, c.row),
                                                      std::max(c.arrayLastCol, c.col), ArrayText(text).c_str(), f,
                                                      value);
                    continue;
                }
                switch (c.value.kind) {
                case XlsValueKind::Number: worksheet_write_formula_num(ws, c.row, c.col, text.c_str(), f, c.value.number); break;
                case XlsValueKind::Text: worksheet_write_formula_str(ws, c.row, c.col, text.c_str(), f, Utf8(c.value.text).c_str()); break;
                case XlsValueKind::Boolean: worksheet_write_formula_str(ws, c.row, c.col, text.c_str(), f, c.value.boolean ? "TRUE" : "FALSE"); break;
                case XlsValueKind::Error: worksheet_write_formula_str(ws, c.row, c.col, text.c_str(), f, ErrorText(c.value.error)); break;
                case XlsValueKind::Blank: worksheet_write_formula_num(ws, c.row, c.col, text.c_str(), f, 0); break;
                }
                continue;
            }
            switch (c.value.kind) {
            case XlsValueKind::Number: worksheet_write_number(ws, c.row, c.col, c.value.number, f); break;
            case XlsValueKind::Text: worksheet_write_string(ws, c.row, c.col, Utf8(c.value.text).c_str(), f); break;
            case XlsValueKind::Boolean: worksheet_write_boolean(ws, c.row, c.col, c.value.boolean, f); break;
            case XlsValueKind::Error: {
                std::string text(1, '=');
                text += ErrorText(c.value.error);
                worksheet_write_formula_str(ws, c.row, c.col, text.c_str(), f, ErrorText(c.value.error));
                break;
            }
            case XlsValueKind::Blank: worksheet_write_blank(ws, c.row, c.col, f); break;
            }
        }
        return true;
    }

    const XlsBook& m_book;
    lxw_workbook* m_wb;
    std::vector<lxw_format*> m_formats;
};

}  // namespace

bool WriteXlsxFile(const XlsBook& book, const std::filesystem::path& target, std::wstring* error) {
    // Claim a name beside the target; the library then writes over the empty file.
    std::filesystem::path temp;
    int fd = CreateFileBeside(target, ".xlsx", temp, error);
    if (fd < 0) return false;
    ::close(fd);
    lxw_workbook_options options{};
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(temp.c_str(), &options);
    if (!wb) {
        ::unlink(temp.c_str());
        if (error) *error = L"cannot start the workbook";
        return false;
    }
    XlsxBuilder builder(book, wb);
    bool built = builder.Build(error);
    lxw_error closed = workbook_close(wb);
    if (!built || closed != LXW_NO_ERROR) {
        ::unlink(temp.c_str());
        if (built && error) {
            std::string why = lxw_strerror(closed);
            *error = std::wstring(why.begin(), why.end());
        }
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        ::unlink(temp.c_str());
        if (error) *error = L"cannot move the file onto " + target.wstring();
        return false;
    }
    return true;
}
