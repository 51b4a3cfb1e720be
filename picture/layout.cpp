#include "picture/picture.h"

// Placeholders for a 936-byte executable carrying a 15650-byte stream (the
// budget is its length less one); the packer writes the real figures into
// the linked file.
volatile uint32_t pictureOffset = 1064;
volatile int16_t decodeBudget = 15649;
