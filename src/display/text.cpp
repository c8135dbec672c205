// PLACEHOLDER: replaced by the module's implementation.
#include "display/text.h"

const std::array<std::uint8_t, 480> font5x7 {};
void FbDrawChar(int, int, Color, Color, unsigned char) {}
void FbDrawCharSlanted(int, int, Color, Color, unsigned char) {}
int FbPrintf(int, int, Color, Color, bool, const char* format, ...) { return format ? 0 : -1; }
void FbButton(int, int, bool, const char*) {}
