/*
 * Builds a pointer tip whose text is the hovered row's cell in the given column, or empty off any
 * row or past the last column.
 */
#include "shell/pages/CReasonTip.h"

CReasonTip::CReasonTip(wxListCtrl* list, int column)
    : CPointerTip(list, list->GetMainWindowOfCompositeControl(), [list, column](const wxPoint& at) {
          int flags = 0;
          const long row = list->HitTest(at, flags);
          if (row < 0 || column >= list->GetColumnCount()) return std::wstring();
          return list->GetItemText(row, column).ToStdWstring();
      }) {}
