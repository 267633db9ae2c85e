// The text from which the payload scrambling key is built; the loader and quenstral-pkg share
// it, so a package packed with any other text does not unpack.
#pragma once

// 28 ASCII letters and digits.
inline constexpr char SCRAMBLE_KEY_TEXT[] = "ya2KrrcYs6CQDSjq5yF4AWm0Ibis";
