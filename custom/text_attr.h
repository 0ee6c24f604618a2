// The PC-9801 text attribute, a type of its own so that the customization
// record can hold colours without the screen layer.
#ifndef KANATUNE_CUSTOM_TEXT_ATTR_H_
#define KANATUNE_CUSTOM_TEXT_ATTR_H_

#include <cstdint>

// Colour in bits 7..5 (G R B), underline bit 3, reverse bit 2, blink bit 1,
// visible bit 0.
using TextAttr = uint8_t;

#endif  // KANATUNE_CUSTOM_TEXT_ATTR_H_
