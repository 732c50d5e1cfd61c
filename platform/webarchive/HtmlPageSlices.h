// Cuts an HTML page (the page of a web archive, UTF-8) into slices that an HTML view can
// parse and lay out one at a time and show one below the other: each slice is a page
// fragment of its own whose tables are closed, and a table cut between two slices goes on
// in the next one under a copy of its opening tag, its <col> tags and the formatting tags
// around it (<font ...>). Each slice holds about a budget of table cells and bytes, so the
// work of showing one slice does not grow with the page.
//
// Where a table is cut: only between two of its rows, and never where a rowspan of a row
// above reaches past the cut (such rows stay together, whatever the budget). A table holding
// another table is kept whole. When the table's <col> tags give every column a width in
// pixels, the first row after a cut gets those widths (width="..." on its cells) so that its
// columns line up with the slice above. Nothing of the page is dropped or repeated apart from
// these tags: the slices' text, in order, is the page's text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct HtmlSliceBudget {
    size_t cells = 800;            // table cells (td, th) in one slice
    size_t bytes = 256 * 1024;     // bytes of one slice
};

std::vector<std::string> SliceHtmlPage(std::string_view page, const HtmlSliceBudget& budget = {});
