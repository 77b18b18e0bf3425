# Writes OUT, a C++ source holding each font of FONTS (name=path pairs,
# separated by commas) as a
# byte array in namespace ostrel::raster::font_data.
set(text "// Generated from the font subsets; do not edit.\n#include <cstddef>\nnamespace ostrel::raster::font_data {\n")
string(REPLACE "," ";" FONTS "${FONTS}")
foreach(pair IN LISTS FONTS)
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR size "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND text "extern const unsigned char ${name}[] = {\n${bytes}\n};\nextern const std::size_t ${name}_size = ${size};\n")
endforeach()
string(APPEND text "}  // namespace ostrel::raster::font_data\n")
file(WRITE "${OUT}" "${text}")
