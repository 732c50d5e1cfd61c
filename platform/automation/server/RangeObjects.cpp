// Range, Font, Interior, Borders and Border objects.
#include <algorithm>
#include <cmath>

#include "platform/automation/server/Objects.h"

namespace vxserver {

namespace {

using D = VxXlDispIds;

// Returned by ColumnWidth when the first column's stored width is negative, which the getter
// treats as no width set.
constexpr double kDefaultColumnWidth = 8.43;
// Returned by RowHeight when the first row has no record or its stored height is negative.
constexpr double kDefaultRowHeight = 12.75;
// Client value for automatic. ColorArg stores it as colour 0, ColorValue turns 0 back into it, and
// PatternArg maps it to pattern 1.
constexpr int32_t kAutomatic = -4105;
// Client value for none. It clears a line style, pattern or underline to 0, and reads of line
// style 0 or of an unpatterned interior report it.
constexpr int32_t kNone = -4142;

// The application, workbook, sheet and cell block that one range object stands for. Each Font,
// Interior, Borders and Border object made from a Range gets its own copy of this reference.
struct RangeRef {
    AppPtr app;
    BookPtr book;
    VxXlSheet* sheet = nullptr;
    VxXlRange range;

    // Formatting is read from the range's first cell only: its effective format index is looked up
    // in the workbook model. Properties read from a multi-cell range therefore report the top-left
    // cell.
    const VxXlFormat& TopLeftFormat() const
    {
        return book->model->Format(sheet->EffectiveFormat(range.firstRow, range.firstCol));
    }
    // Writes through the workbook's format editor, which changes one field of each cell's format
    // across the whole range and keeps the other fields of that format.
    void Apply(const FormatChange& change) const { book->formats.Apply(*sheet, range, change); }
};

// A colour index: 1-56, or -4105 for automatic (0). Anything else is refused.
bool ColorArg(const VxVariant& v, uint8_t& color)
{
    int32_t n = 0;
    if (!ArgLong(v, n)) {
        return false;
    }
    if (n == kAutomatic) {
        color = 0;
        return true;
    }
    // 0 is refused here, so a stored colour 0 can only come from the automatic value. 57 and any
    // negative value other than -4105 are refused as well.
    if (n < 1 || n > 56) {
        return false;
    }
    color = static_cast<uint8_t>(n);
    return true;
}

// Inverse of ColorArg: a stored 0 reads back as -4105 and any other index as itself. A put of
// -4105 followed by a get therefore returns -4105.
VxVariant ColorValue(uint8_t color)
{
    return VxVariant::Long(color == 0 ? kAutomatic : color);
}

// A BIFF line style 0-13, or one of the named line-style constants.
bool LineStyleArg(const VxVariant& v, uint8_t& style)
{
    int32_t n = 0;
    if (!ArgLong(v, n)) {
        return false;
    }
    // Named constants are mapped first, and the 0-13 check then covers both forms: -4115 becomes 3
    // and passes, while 14 or an unlisted negative constant fails.
    switch (n) {
    case kNone: n = 0; break;
    case -4115: n = 3; break;  // dash
    case -4118: n = 4; break;  // dot
    case -4119: n = 6; break;  // double
    default: break;
    }
    if (n < 0 || n > 13) {
        return false;
    }
    style = static_cast<uint8_t>(n);
    return true;
}

// A BIFF fill pattern 0-18, or one of the named pattern constants.
bool PatternArg(const VxVariant& v, uint8_t& pattern)
{
    int32_t n = 0;
    if (!ArgLong(v, n)) {
        return false;
    }
    // Only these nine named values are translated. The Pattern getter reports the stored 0-18
    // number, so putting -4142 and reading it back gives 0.
    switch (n) {
    case kNone: n = 0; break;
    case kAutomatic: n = 1; break;
    case -4125: n = 2; break;  // gray 50
    case -4126: n = 3; break;  // gray 75
    case -4124: n = 4; break;  // gray 25
    case -4128: n = 5; break;  // horizontal
    case -4166: n = 6; break;  // vertical
    case -4121: n = 7; break;  // down
    case -4162: n = 8; break;  // up
    default: break;
    }
    if (n < 0 || n > 18) {
        return false;
    }
    pattern = static_cast<uint8_t>(n);
    return true;
}

// Underline: a Boolean (true = single) or a named underline style.
bool UnderlineArg(const VxVariant& v, uint8_t& underline)
{
    int32_t n = 0;
    if (!ArgLong(v, n)) {
        return false;
    }
    // The stored codes are 0, 1, 2, 0x21 and 0x22. -4119 maps to 2 here, while LineStyleArg maps
    // the same number to line style 6.
    switch (n) {
    case 0:
    case kNone: underline = 0; return true;
    // -1, 1 and 2 all store code 1.
    case -1:
    case 1:
    case 2: underline = 1; return true;
    case -4119: underline = 2; return true;
    case 4: underline = 0x21; return true;
    case 5: underline = 0x22; return true;
    default: return false;
    }
}

VxVariant UnderlineValue(uint8_t underline)
{
    // Reverses UnderlineArg, except that a stored 1 reads as 2, so a put of -1 or 1 reads back as
    // 2. A stored 0, and any code not listed, reads as kNone.
    switch (underline) {
    case 1: return VxVariant::Long(2);
    case 2: return VxVariant::Long(-4119);
    case 0x21: return VxVariant::Long(4);
    case 0x22: return VxVariant::Long(5);
    default: return VxVariant::Long(kNone);
    }
}

// Builds a change with no text; callers for NumberFormat and FontName fill in the text afterwards.
// edge matters only for border fields.
FormatChange Change(Field field, int32_t value, uint8_t edge = 0)
{
    FormatChange c;
    c.field = field;
    c.value = value;
    c.edge = edge;
    return c;
}

// ------------------------------------------------------------------------------------
// Range objects
// ------------------------------------------------------------------------------------

// Base of the objects that stand for a range or a part of its formatting: they belong
// to the range's sheet and fail every call once the application quit or the workbook closed.
class RangeObject : public ModelObject {
public:
    explicit RangeObject(RangeRef ref) : m_ref(std::move(ref)) {}

    // Gives the generic object model the application, workbook and sheet. AutoFill uses this to
    // require its destination on the same sheet; Range adds the cell block.
    void Describe(ObjectModel& out) const override
    {
        out.app = m_ref.app;
        out.book = m_ref.book;
        out.sheet = m_ref.sheet;
    }

protected:
    // Checks state shared through the reference, so every object made from one Range starts
    // failing together once the application quits or the workbook closes.
    bool IsDisconnected() const override { return m_ref.app->quit || m_ref.book->closed; }

    // Copied into each child object. A Font, Interior or Borders object keeps the block the Range
    // had when the child was created, even if that Range is retargeted later.
    RangeRef m_ref;
};

// ------------------------------------------------------------------------------------
// Font
// ------------------------------------------------------------------------------------

class Font final : public RangeObject {
public:
    using RangeObject::RangeObject;

protected:
    // Every member is readable and writable. Reads report the top-left cell's font; writes go to
    // every cell of the range.
    const MemberTable& Members() const override
    {
        static const MemberTable table({
            {L"Name", D::Name, kGet | kPut, {}},
            {L"Size", D::Size, kGet | kPut, {}},
            {L"Bold", D::Bold, kGet | kPut, {}},
            {L"Italic", D::Italic, kGet | kPut, {}},
            {L"Underline", D::Underline, kGet | kPut, {}},
            {L"ColorIndex", D::ColorIndex, kGet | kPut, {}},
        });
        return table;
    }

    VxHResult Call(const Member& member, unsigned kind, const Args& args, VxVariant& result,
                   const CallContext& ctx) override
    {
        // Read once before the switch and used only by the getters; a put goes through Apply and
        // returns without reading it again.
        const VxXlFont& font = m_ref.TopLeftFormat().font;
        // Fetched on every call; the getters ignore it.
        const VxVariant& v = args.PutValue();
        switch (member.id) {
        case D::Name: {
            if (kind != kPut) {
                result = VxVariant::Text(font.name);
                return VX_S_OK;
            }
            std::wstring name;
            if (!ArgText(v, name)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            // Names must be 1-31 characters. An empty or longer name is refused with the
            // set-failed message, not a type error.
            if (name.empty() || name.size() > 31) {
                return ctx.Refuse(L"Unable to set the Name property of the Font class");
            }
            FormatChange c = Change(Field::FontName, 0);
            c.text = name;
            m_ref.Apply(c);
            return VX_S_OK;
        }
        case D::Size: {
            if (kind != kPut) {
                // Size is kept in twentieths of a point: 230 twips reads as 11.5.
                result = VxVariant::Double(font.heightTwips / 20.0);
                return VX_S_OK;
            }
            double size = 0;
            if (!ArgDouble(v, size)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused too. 0.5 and 410 are also refused.
            if (!(size >= 1 && size <= 409)) {
                return ctx.Refuse(L"Unable to set the Size property of the Font class");
            }
            // Rounds to the nearest twip: 10.53 points gives lround(210.6) = 211, which reads back
            // as 10.55.
            m_ref.Apply(Change(Field::FontSize, static_cast<int32_t>(std::lround(size * 20))));
            return VX_S_OK;
        }
        case D::Bold:
        case D::Italic: {
            // Bold and Italic share one path and differ only in the font field read and the Field
            // written.
            bool isBold = member.id == D::Bold;
            if (kind != kPut) {
                result = VxVariant::Bool(isBold ? font.bold : font.italic);
                return VX_S_OK;
            }
            bool flag = false;
            if (!ArgBool(v, flag)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            m_ref.Apply(Change(isBold ? Field::Bold : Field::Italic, flag ? 1 : 0));
            return VX_S_OK;
        }
        case D::Underline: {
            if (kind != kPut) {
                result = UnderlineValue(font.underline);
                return VX_S_OK;
            }
            uint8_t underline = 0;
            // A value UnderlineArg does not know is refused as a failed set, not as a type
            // mismatch, even when the argument is not a number.
            if (!UnderlineArg(v, underline)) {
                return ctx.Refuse(L"Unable to set the Underline property of the Font class");
            }
            m_ref.Apply(Change(Field::Underline, underline));
            return VX_S_OK;
        }
        case D::ColorIndex: {
            if (kind != kPut) {
                result = ColorValue(font.color);
                return VX_S_OK;
            }
            uint8_t color = 0;
            if (!ColorArg(v, color)) {
                return ctx.Refuse(L"Unable to set the ColorIndex property of the Font class");
            }
            m_ref.Apply(Change(Field::FontColor, color));
            return VX_S_OK;
        }
        default:
            (void)args;
            return VX_DISP_E_MEMBERNOTFOUND;
        }
    }

};

// ------------------------------------------------------------------------------------
// Interior
// ------------------------------------------------------------------------------------

class Interior final : public RangeObject {
public:
    using RangeObject::RangeObject;

protected:
    const MemberTable& Members() const override
    {
        static const MemberTable table({
            {L"ColorIndex", D::ColorIndex, kGet | kPut, {}},
            {L"Pattern", D::Pattern, kGet | kPut, {}},
            {L"PatternColorIndex", D::PatternColorIndex, kGet | kPut, {}},
        });
        return table;
    }

    VxHResult Call(const Member& member, unsigned kind, const Args& args, VxVariant& result,
                   const CallContext& ctx) override
    {
        // The top-left cell's fill answers all three getters.
        const VxXlFill& fill = m_ref.TopLeftFormat().fill;
        const VxVariant& v = args.PutValue();
        switch (member.id) {
        case D::ColorIndex: {
            if (kind != kPut) {
                // An unpatterned cell reports kNone whatever foreground colour it holds. A colour
                // put on an unfilled cell therefore still reads back as kNone until Pattern is
                // set.
                result = fill.pattern == 0 ? VxVariant::Long(kNone) : ColorValue(fill.foreColor);
                return VX_S_OK;
            }
            int32_t n = 0;
            // kNone is checked before ColorArg, which would refuse it. It clears both the pattern
            // and the foreground colour, as two separate format changes.
            if (ArgLong(v, n) && n == kNone) {  // no fill
                m_ref.Apply(Change(Field::FillPattern, 0));
                m_ref.Apply(Change(Field::FillFore, 0));
                return VX_S_OK;
            }
            uint8_t color = 0;
            if (!ColorArg(v, color)) {
                return ctx.Refuse(L"Unable to set the ColorIndex property of the Interior class");
            }
            // The colour alone does not turn a fill on.
            m_ref.Apply(Change(Field::FillFore, color));
            return VX_S_OK;
        }
        case D::Pattern: {
            if (kind != kPut) {
                // Returns the stored BIFF pattern number, not the named constant it may have been
                // set with.
                result = VxVariant::Long(fill.pattern);
                return VX_S_OK;
            }
            uint8_t pattern = 0;
            if (!PatternArg(v, pattern)) {
                return ctx.Refuse(L"Unable to set the Pattern property of the Interior class");
            }
            m_ref.Apply(Change(Field::FillPattern, pattern));
            return VX_S_OK;
        }
        case D::PatternColorIndex: {
            if (kind != kPut) {
                result = ColorValue(fill.backColor);
                return VX_S_OK;
            }
            uint8_t color = 0;
            if (!ColorArg(v, color)) {
                return ctx.Refuse(L"Unable to set the PatternColorIndex property of the Interior class");
            }
            m_ref.Apply(Change(Field::FillBack, color));
            return VX_S_OK;
        }
        default:
            (void)args;
            return VX_DISP_E_MEMBERNOTFOUND;
        }
    }

};

// ------------------------------------------------------------------------------------
// Border and Borders
// ------------------------------------------------------------------------------------

// Sets one edge property on the cells a border index names.
bool ApplyBorder(const RangeRef& ref, int index, Field field, uint8_t value)
{
    VxXlEdge edge = VxXlEdgeLeft;
    VxXlRange cells;
    bool empty = false;
    // An unknown index changes nothing and returns false. The callers in this file pass indices
    // that are already checked or fixed at 1-4, and ignore the result.
    if (!BorderTargets(index, ref.range, edge, cells, empty)) {
        return false;
    }
    // Inside-edge indices on a single row or column have no cells to change, yet still count as
    // success.
    if (!empty) {
        // The edge travels inside the change, so the format editor sets only that edge of each
        // cell's border array.
        ref.book->formats.Apply(*ref.sheet, cells, Change(field, value, static_cast<uint8_t>(edge)));
    }
    return true;
}

class Border final : public RangeObject {
public:
    // The index is stored unchecked; Borders creates a Border only after BorderTargets has
    // accepted the index.
    Border(RangeRef ref, int index) : RangeObject(std::move(ref)), m_index(index) {}

protected:
    const MemberTable& Members() const override
    {
        static const MemberTable table({
            {L"LineStyle", D::LineStyle, kGet | kPut, {}},
            {L"ColorIndex", D::ColorIndex, kGet | kPut, {}},
        });
        return table;
    }

    VxHResult Call(const Member& member, unsigned kind, const Args& args, VxVariant& result,
                   const CallContext& ctx) override
    {
        VxXlEdge edge = VxXlEdgeLeft;
        VxXlRange cells;
        bool empty = false;
        // The result is not checked because m_index was accepted when the Border was made. cells
        // may come back narrowed to one row or column.
        BorderTargets(m_index, m_ref.range, edge, cells, empty);
        // Reads the edge from the first cell of the narrowed block. For example, index 9 on A1:C5
        // reads the bottom edge of A5.
        const VxXlBorderLine& line =
            m_ref.book->model->Format(m_ref.sheet->EffectiveFormat(cells.firstRow, cells.firstCol)).borders[edge];
        const VxVariant& v = args.PutValue();
        switch (member.id) {
        case D::LineStyle: {
            if (kind != kPut) {
                // Style 0 reads as kNone and other styles as their 0-13 number, so a put of -4115
                // reads back as 3.
                result = VxVariant::Long(line.style == 0 ? kNone : line.style);
                return VX_S_OK;
            }
            uint8_t style = 0;
            if (!LineStyleArg(v, style)) {
                return ctx.Refuse(L"Unable to set the LineStyle property of the Border class");
            }
            // A put applies to every cell of the block the index selects. For example, index 10 on
            // A1:C5 sets the right edge of C1:C5.
            ApplyBorder(m_ref, m_index, Field::BorderStyle, style);
            return VX_S_OK;
        }
        case D::ColorIndex: {
            if (kind != kPut) {
                result = ColorValue(line.color);
                return VX_S_OK;
            }
            uint8_t color = 0;
            if (!ColorArg(v, color)) {
                return ctx.Refuse(L"Unable to set the ColorIndex property of the Border class");
            }
            // The colour alone does not draw a line.
            ApplyBorder(m_ref, m_index, Field::BorderColor, color);
            return VX_S_OK;
        }
        default:
            (void)args;
            return VX_DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    int m_index;
};

class Borders final : public RangeObject {
public:
    using RangeObject::RangeObject;

protected:
    const MemberTable& Members() const override
    {
        // Item and the default member take one edge index; LineStyle and ColorIndex act on the
        // whole range.
        static const MemberTable table({
            {L"Item", D::Item, kGet, {L"Index"}},
            {L"_Default", VX_DISPID_VALUE, kGet, {L"Index"}},
            {L"Count", D::Count, kGet, {}},
            {L"LineStyle", D::LineStyle, kGet | kPut, {}},
            {L"ColorIndex", D::ColorIndex, kGet | kPut, {}},
        });
        return table;
    }

    VxHResult Call(const Member& member, unsigned kind, const Args& args, VxVariant& result,
                   const CallContext& ctx) override
    {
        switch (member.id) {
        case D::Item:
        case VX_DISPID_VALUE: {
            const VxVariant* v = args.Get(0);
            // A missing index is reported as a required parameter.
            if (!v) {
                return VX_DISP_E_PARAMNOTOPTIONAL;
            }
            int32_t index = 0;
            if (!ArgLong(*v, index)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            VxXlEdge edge;
            VxXlRange cells;
            bool empty = false;
            // Only validates the index. The Border it returns recomputes its cells on each call
            // from the same range and index.
            if (!BorderTargets(index, m_ref.range, edge, cells, empty)) {
                return ctx.Refuse(L"Unable to get the Item property of the Borders class");
            }
            result = VxVariant::Dispatch(std::make_shared<Border>(m_ref, index));
            return VX_S_OK;
        }
        case D::Count:
            // A fixed count matching edge indices 1-6, although Item also accepts 7-12 and the
            // named edge constants.
            result = VxVariant::Long(6);
            return VX_S_OK;
        case D::LineStyle:
        case D::ColorIndex: {
            bool style = member.id == D::LineStyle;
            if (kind != kPut) {
                // The getter reads only the left edge of the top-left cell, whatever the other
                // edges hold.
                const VxXlBorderLine& line = m_ref.TopLeftFormat().borders[VxXlEdgeLeft];
                result = style ? VxVariant::Long(line.style == 0 ? kNone : line.style) : ColorValue(line.color);
                return VX_S_OK;
            }
            uint8_t value = 0;
            // One test covers both properties: LineStyleArg for LineStyle and ColorArg for
            // ColorIndex.
            if (style ? !LineStyleArg(args.PutValue(), value) : !ColorArg(args.PutValue(), value)) {
                return ctx.Refuse(L"Unable to set the property of the Borders class");
            }
            // Every edge of every cell of the range.
            for (int index = 1; index <= 4; ++index) {
                // Indices 1-4 select the left, right, top and bottom edges, applied in turn as
                // four format changes. The diagonal edges 5 and 6 are left as they were.
                ApplyBorder(m_ref, index, style ? Field::BorderStyle : Field::BorderColor, value);
            }
            return VX_S_OK;
        }
        default:
            return VX_DISP_E_MEMBERNOTFOUND;
        }
    }

};

// ------------------------------------------------------------------------------------
// Range
// ------------------------------------------------------------------------------------

class Range final : public RangeObject {
public:
    using RangeObject::RangeObject;

    // Adds the cell block, so AutoFill can read a destination Range's cells through
    // DescribeObject.
    void Describe(ObjectModel& out) const override
    {
        RangeObject::Describe(out);
        out.isRange = true;
        out.range = m_ref.range;
    }

    // Points the object at another range of the same sheet; only for an object no client holds.
    void Retarget(const VxXlRange& range) { m_ref.range = range; }

protected:
    const MemberTable& Members() const override
    {
        // Value lists an optional argument that Call never reads. _Default acts like Value without
        // arguments and like Item with them.
        static const MemberTable table({
            {L"Value", D::Value, kGet | kPut, {L"RangeValueDataType"}},
            {L"Value2", D::Value2, kGet | kPut, {}},
            {L"_Default", VX_DISPID_VALUE, kGet | kPut, {L"RowIndex", L"ColumnIndex"}},
            {L"Item", D::Item, kGet, {L"RowIndex", L"ColumnIndex"}},
            {L"Cells", D::Cells, kGet, {L"RowIndex", L"ColumnIndex"}},
            {L"NumberFormat", D::NumberFormat, kGet | kPut, {}},
            {L"Formula", D::Formula, kGet | kPut, {}},
            {L"FormulaArray", D::FormulaArray, kGet | kPut, {}},
            {L"Select", D::Select, kMethod, {L"Replace"}},
            {L"Activate", D::Activate, kMethod, {}},
            {L"Address", D::Address, kGet,
             {L"RowAbsolute", L"ColumnAbsolute", L"ReferenceStyle", L"External", L"RelativeTo"}},
            {L"AutoFill", D::AutoFill, kMethod, {L"Destination", L"Type"}},
            {L"Font", D::Font, kGet, {}},
            {L"Interior", D::Interior, kGet, {}},
            {L"Borders", D::Borders, kGet, {L"Index"}},
            {L"MergeCells", D::MergeCells, kGet | kPut, {}},
            {L"ColumnWidth", D::ColumnWidth, kGet | kPut, {}},
            {L"RowHeight", D::RowHeight, kGet | kPut, {}},
            {L"Row", D::Row, kGet, {}},
            {L"Column", D::Column, kGet, {}},
            {L"Count", D::Count, kGet, {}},
            {L"ClearContents", D::ClearContents, kMethod, {}},
            {L"FormatId", D::FormatId, kGet | kPut, {}},
        });
        return table;
    }

    VxHResult Call(const Member& member, unsigned kind, const Args& args, VxVariant& result,
                   const CallContext& ctx) override
    {
        VxXlSheet& sheet = *m_ref.sheet;
        // A reference to m_ref.range, so every case sees the block as it is at call time.
        const VxXlRange& range = m_ref.range;
        std::wstring reason;
        switch (member.id) {
        case VX_DISPID_VALUE:
            // With a row index the default member acts as Item. Without one it falls through to
            // Value, so obj() and obj.Value behave the same.
            if (args.Has(0)) {
                return Item(args, result, ctx);
            }
            [[fallthrough]];
        case D::Value:
        case D::Value2:
            if (kind == kPut) {
                // A put writes the value to every cell of the range; a get reads only the top-left
                // cell.
                return PutValue(sheet, range, args.PutValue(), reason) ? VX_S_OK : ctx.Refuse(reason);
            }
            result = CellValue(sheet, range.firstRow, range.firstCol);
            return VX_S_OK;
        case D::Item:
        case D::Cells:
            if (!args.Has(0)) {
                // Without an index, Cells and Item return a new Range over the same block, not
                // this object.
                result = VxVariant::Dispatch(MakeRange(m_ref.app, m_ref.book, m_ref.sheet, range));
                return VX_S_OK;
            }
            return Item(args, result, ctx);
        case D::NumberFormat: {
            if (kind != kPut) {
                result = VxVariant::Text(m_ref.TopLeftFormat().numberFormat);
                return VX_S_OK;
            }
            FormatChange c;
            c.field = Field::NumberFormat;
            const VxVariant& v = args.PutValue();
            if (v.Type() == VxVarType::Bstr) {
                // Only a string argument is referenced in place; other types are converted into
                // c.text by ArgText.
                c.textRef = &v.TextValue();  // the caller's text, not a copy
            } else if (!ArgText(v, c.text)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            // c.Text() returns whichever of textRef and text is set, so the 255-character limit
            // covers both.
            if (c.Text().size() > 255) {
                return ctx.Refuse(L"Unable to set the NumberFormat property of the Range class");
            }
            if (c.Text().empty()) {
                // Clearing textRef makes Text() return the replacement text.
                c.textRef = nullptr;
                c.text = L"General";  // as the spreadsheet takes an empty format
            }
            m_ref.Apply(c);
            return VX_S_OK;
        }
        case D::Formula:
        case D::FormulaArray: {
            if (kind != kPut) {
                // For a constant cell this returns its text form, such as a number through
                // NumberAsText, so Formula reads work on any cell.
                result = VxVariant::Text(CellFormulaText(sheet, range.firstRow, range.firstCol));
                return VX_S_OK;
            }
            std::wstring text;
            if (!ArgText(args.PutValue(), text)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            // Formula stores a shifted copy of the formula in each cell; FormulaArray stores one
            // array formula over the whole block.
            bool ok = member.id == D::Formula ? PutFormula(sheet, range, text, reason)
                                               : PutFormulaArray(sheet, range, text, reason);
            return ok ? VX_S_OK : ctx.Refuse(reason);
        }
        case D::Select:
        case D::Activate:
            // Both names behave the same. The sheet must be the active one, and the selection
            // becomes the range with its first cell active.
            if (!IsActiveSheet(*m_ref.app, m_ref.book, m_ref.sheet)) {
                return ctx.Refuse(L"Select method of Range class failed");
            }
            sheet.selection = range;
            sheet.activeRow = range.firstRow;
            sheet.activeCol = range.firstCol;
            return VX_S_OK;
        case D::Address: {
            // With no arguments the result is a fully absolute A1 address with no workbook or
            // sheet prefix.
            bool rowAbsolute = true, columnAbsolute = true, external = false;
            if (const VxVariant* v = args.Get(0); v && !ArgBool(*v, rowAbsolute)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            if (const VxVariant* v = args.Get(1); v && !ArgBool(*v, columnAbsolute)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            // ReferenceStyle is accepted only as 1; any other value, or one that does not convert
            // to a number, is refused. RelativeTo is never read.
            if (const VxVariant* v = args.Get(2)) {
                int32_t style = 0;
                if (!ArgLong(*v, style) || style != 1) {
                    return ctx.Refuse(L"Only A1 addresses are supported.");
                }
            }
            if (const VxVariant* v = args.Get(3); v && !ArgBool(*v, external)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            std::wstring text = FormatAddress(range, rowAbsolute, columnAbsolute);
            if (external) {
                // With External, the address is prefixed by the workbook model's name in brackets
                // and the sheet name, in the form [book]sheet!$A$1.
                text = L"[" + m_ref.book->model->name + L"]" + sheet.Name() + L"!" + text;
            }
            result = VxVariant::Text(text);
            return VX_S_OK;
        }
        case D::AutoFill: {
            const VxVariant* dest = args.Get(0);
            if (!dest) {
                return VX_DISP_E_PARAMNOTOPTIONAL;
            }
            ObjectModel m;
            // The destination must be a dispatch object describing a Range on this sheet. A range
            // on another sheet, or an object that is not a range, is refused before the type is
            // read.
            if (dest->Type() != VxVarType::Dispatch || !DescribeObject(dest->DispatchValue(), m) || !m.isRange ||
                m.sheet != m_ref.sheet) {
                return ctx.Refuse(L"AutoFill method of Range class failed");
            }
            int32_t type = 0;
            if (const VxVariant* v = args.Get(1); v && !ArgLong(*v, type)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            // The type number is passed on as given; AutoFill itself refuses values other than 0,
            // 1, 3 and 4.
            return vxserver::AutoFill(sheet, range, m.range, type, reason) ? VX_S_OK : ctx.Refuse(reason);
        }
        case D::Font:
            // New Font and Interior objects are made on each access, each holding a copy of this
            // range's reference.
            result = VxVariant::Dispatch(std::make_shared<Font>(m_ref));
            return VX_S_OK;
        case D::Interior:
            result = VxVariant::Dispatch(std::make_shared<Interior>(m_ref));
            return VX_S_OK;
        case D::Borders:
            return CollectionOrItem(std::make_shared<Borders>(m_ref), args, result, ctx);
        case D::MergeCells: {
            if (kind != kPut) {
                // True when the top-left cell lies in any merged area, even if the rest of the
                // range does not.
                result = VxVariant::Bool(IsMerged(sheet, range));
                return VX_S_OK;
            }
            bool merged = false;
            if (!ArgBool(args.PutValue(), merged)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            return SetMerged(sheet, range, merged, reason) ? VX_S_OK : ctx.Refuse(reason);
        }
        case D::ColumnWidth: {
            if (kind != kPut) {
                double width = sheet.Column(range.firstCol).width;
                // Only the first column is read; a negative stored width reads as 8.43.
                result = VxVariant::Double(width < 0 ? kDefaultColumnWidth : width);
                return VX_S_OK;
            }
            double width = 0;
            if (!ArgDouble(args.PutValue(), width)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            // NaN and values outside 0-255 are refused. Every column from firstCol to lastCol gets
            // the same width.
            if (!(width >= 0 && width <= 255)) {
                return ctx.Refuse(L"Unable to set the ColumnWidth property of the Range class");
            }
            for (unsigned c = range.firstCol; c <= range.lastCol; ++c) {
                sheet.SetColumnWidth(c, width);
            }
            return VX_S_OK;
        }
        case D::RowHeight: {
            if (kind != kPut) {
                const VxXlRow* row = sheet.FindRow(range.firstRow);
                // Only the first row is read; a row without a record, or with a negative height,
                // reads as 12.75.
                result = VxVariant::Double(row && row->height >= 0 ? row->height : kDefaultRowHeight);
                return VX_S_OK;
            }
            double height = 0;
            if (!ArgDouble(args.PutValue(), height)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            if (!(height >= 0 && height <= 409)) {
                return ctx.Refuse(L"Unable to set the RowHeight property of the Range class");
            }
            for (unsigned r = range.firstRow; r <= range.lastRow; ++r) {
                // Each row in the block gets the same height, narrowed to float.
                sheet.SetRowHeight(r, static_cast<float>(height));
            }
            return VX_S_OK;
        }
        case D::Row:
            // The model's indices are 0-based and the client's are 1-based, so firstRow 0 reads as
            // row 1.
            result = VxVariant::Long(range.firstRow + 1);
            return VX_S_OK;
        case D::Column:
            result = VxVariant::Long(range.firstCol + 1);
            return VX_S_OK;
        case D::Count:
            // The cell count is narrowed to a 32-bit value.
            result = VxVariant::Long(static_cast<int32_t>(range.CellCount()));
            return VX_S_OK;
        case D::FormatId: {
            if (kind != kPut) {
                // Exposes the raw format index of the top-left cell. A put needs an index below
                // the workbook's FormatCount and a range inside the column limit.
                result = VxVariant::Long(int32_t(sheet.EffectiveFormat(range.firstRow, range.firstCol)));
                return VX_S_OK;
            }
            int32_t id = 0;
            if (!ArgLong(args.PutValue(), id)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            if (id < 0 || size_t(id) >= m_ref.book->model->FormatCount() || range.lastCol >= VX_XL_MAX_COLUMNS) {
                return ctx.Refuse(L"Unable to set the FormatId property of the Range class");
            }
            SetFormatId(sheet, range, uint32_t(id));
            return VX_S_OK;
        }
        case D::ClearContents: {
            // Refused before anything is cleared when the range holds only part of a multi-cell
            // array formula.
            if (CutsArray(sheet, range)) {
                return ctx.Refuse(L"You cannot change part of an array.");
            }
            for (unsigned r = range.firstRow; r <= range.lastRow; ++r) {
                const VxXlRow* row = sheet.FindRow(r);
                if (!row) {
                    continue;
                }
                // Columns are gathered first so that the row's cell list is not walked while cells
                // are being cleared. Rows without a record have nothing to clear.
                std::vector<uint16_t> cols;
                for (const VxXlCell& cell : row->cells) {
                    if (cell.col >= range.firstCol && cell.col <= range.lastCol) {
                        cols.push_back(cell.col);
                    }
                }
                for (uint16_t c : cols) {
                    sheet.ClearContents(r, c);
                }
            }
            return VX_S_OK;
        }
        default:
            return VX_DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    // Cells(row, col) / Item relative to the range's first cell; a single index runs
    // through the range row by row.
    VxHResult Item(const Args& args, VxVariant& result, const CallContext& ctx)
    {
        const VxXlRange& range = m_ref.range;
        int32_t r = 0, c = 0;
        // Reached only when argument 0 is present, so Get(0) is not null here.
        if (!ArgLong(*args.Get(0), r)) {
            return VX_DISP_E_TYPEMISMATCH;
        }
        long row = 0, col = 0;
        if (args.Has(1)) {
            if (!ArgLong(*args.Get(1), c)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            // Two indices are 1-based offsets from the first cell and may point outside the range:
            // Cells(1,1) is the first cell and Cells(0,1) the row above.
            row = range.firstRow + long(r) - 1;
            col = range.firstCol + long(c) - 1;
        } else {
            long width = range.lastCol - range.firstCol + 1;
            if (r < 1) {
                return ctx.Refuse(L"Application-defined or object-defined error");
            }
            // A single index walks the range row by row. On B2:D3 (width 3), index 5 gives row 1 +
            // 4/3 = 2 and col 1 + 4%3 = 2, which is C3. Indices past the last cell carry on into
            // the rows below.
            row = range.firstRow + (long(r) - 1) / width;
            col = range.firstCol + (long(r) - 1) % width;
        }
        // Any position outside the sheet, including one above the first row, is refused; the
        // bounds are checked before the values are cast to 16 bits.
        if (row < 0 || row >= long(VX_XL_MAX_ROWS) || col < 0 || col >= long(VX_XL_MAX_COLUMNS)) {
            return ctx.Refuse(L"Application-defined or object-defined error");
        }
        // Field order is firstRow, lastRow, firstCol, lastCol, giving a one-cell range.
        VxXlRange cell{uint16_t(row), uint16_t(row), uint16_t(col), uint16_t(col)};
        result = VxVariant::Dispatch(MakeRange(m_ref.app, m_ref.book, m_ref.sheet, cell));
        return VX_S_OK;
    }
};

}  // namespace

VxDispatchPtr MakeRange(const AppPtr& app, const BookPtr& book, VxXlSheet* sheet, const VxXlRange& range)
{
    // Makes a new Range object on every call.
    return std::make_shared<Range>(RangeRef{app, book, sheet, range});
}

VxDispatchPtr MakeRange(VxDispatchPtr& spare, const AppPtr& app, const BookPtr& book, VxXlSheet* sheet,
                        const VxXlRange& range)
{
    // The spare is reused only when nothing else holds it, and only its range changes. The app,
    // book and sheet arguments are used only when a new object is made. The cast relies on the
    // spare having come from MakeRange.
    if (spare && spare.use_count() == 1) {
        static_cast<Range*>(spare.get())->Retarget(range);
        return spare;
    }
    // A spare still held elsewhere is replaced, and the caller's spare then holds the new object
    // as well.
    spare = MakeRange(app, book, sheet, range);
    return spare;
}

}  // namespace vxserver
