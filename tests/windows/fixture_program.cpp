// A small Windows program of the front end's shape for the packer's tests:
// the two build constants as initialised data that the packer finds by
// their COFF symbols. It prints what the packer wrote and ends with 36, the
// program's own return code.
#include <stdint.h>
#include <stdio.h>

volatile uint32_t pictureOffset = 1064;
volatile int16_t decodeBudget = 15649;

int main() {
    printf("pictureOffset %u decodeBudget %d\n", static_cast<unsigned>(pictureOffset), static_cast<int>(decodeBudget));
    return 36;
}
