// The date system a damaged workbook part still names: the first date1904 attribute whose
// value is whole in bytes that no longer parse as XML.
#pragma once

#include <cstddef>
#include <string_view>

// 1 when the first whole date1904="..." (or '...') attribute in bytes reads true ("1" or
// "true", blanks around it allowed), 0 when it reads otherwise, -1 when there is none whole.
int VxDate1904InBytes(std::string_view bytes);

// An xsd:boolean value that reads true: "1" or "true", blanks around it allowed.
bool VxXmlBooleanIsTrue(std::string_view value);
