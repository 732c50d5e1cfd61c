// An expat parser for the text of a package part, with the hash salt of this process.
//
// Expat salts the hash tables it keeps names in, so that a text cannot make their lookups slow,
// and draws the salt from the system for every parser it makes. Reading on after damage makes a
// parser after every fault; with the salt drawn once per process (at random, so no text can know
// it) a fault costs no call to the system for it.
#pragma once

#include <expat.h>

XML_Parser VxXmlParserCreate(const XML_Char* encoding = nullptr);
