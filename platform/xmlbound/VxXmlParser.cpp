/*
 * Creates expat parsers that share one random hash salt for the whole process.
 */
#include "platform/xmlbound/VxXmlParser.h"

#include <random>

namespace {

unsigned long ProcessSalt()
{
    // A function-local static: the salt is drawn on the first call only, and C++ runs that
    // initialization once even across threads.
    static const unsigned long salt = [] {
        std::random_device device;
        unsigned long value = 0;
        while (value == 0) {  // expat draws its own for a salt of 0
            value = (static_cast<unsigned long>(device()) << 32) ^ device();
        }
        return value;
    }();
    return salt;
}

}  // namespace

XML_Parser VxXmlParserCreate(const XML_Char* encoding)
{
    XML_Parser parser = XML_ParserCreate(encoding);
    if (parser != nullptr) {
        XML_SetHashSalt(parser, ProcessSalt());
    }
    return parser;
}
