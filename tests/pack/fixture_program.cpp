// Linked programs whose build constants are not what the packer needs.
#include <cstdint>

#if defined(TORPAK_FIXTURE_WRONG_SIZE)
// Two bytes where the packer patches four.
extern const volatile uint16_t pictureOffset = 1064;
extern const volatile int16_t decodeBudget = 15649;
#elif defined(TORPAK_FIXTURE_IN_BSS)
// Zero-initialised: it has no bytes in the file to patch.
extern const volatile uint32_t pictureOffset = 1064;
extern volatile int16_t decodeBudget;
volatile int16_t decodeBudget = 0;
#else
#error "pick a fixture"
#endif

int main() {
    return static_cast<int>(pictureOffset + decodeBudget) & 0x7F;
}
