#include "picture/picture.h"

// Placeholders for a 936-byte executable carrying a 15648-byte stream; the
// packer writes the real figures into the linked file.
volatile uint32_t pictureOffset = 1064;
volatile int16_t decodeBudget = 15649;
