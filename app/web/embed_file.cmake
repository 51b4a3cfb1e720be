# Writes INPUT's bytes as a C++ array, torpakDosFile, into OUTPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}.\nextern const unsigned char torpakDosFile[];\nextern const unsigned int torpakDosFileSize;\nalignas(4) const unsigned char torpakDosFile[] = {\n${bytes}};\nconst unsigned int torpakDosFileSize = ${size};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
