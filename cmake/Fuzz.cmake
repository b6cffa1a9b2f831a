# The libFuzzer build (ORVEL_FUZZ=ON, clang only): every target is compiled with coverage
# instrumentation and the sanitizers; fuzz targets link libFuzzer's main.
#   CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Fuzz -DORVEL_FUZZ=ON \
#     -DORVEL_BUILD_GUI=OFF   (scripts/fuzz.sh does this)
#
# clang with libstdc++ 12 in C++20 cannot compile qpdf 11.3's JSON.hh as it stands: the
# nested JSON_dictionary and JSON_array hold containers of JSON, and their inline defaulted
# destructors instantiate std::vector<JSON>'s constexpr destructor while JSON is still
# incomplete. The fuzz build reads a copy of that header in which the two structs are only
# declared inside JSON and defined, unchanged, right after it. Their layout, members and key
# functions (write, defined in libqpdf) stay the same, so no vtable or symbol of theirs is
# emitted in our objects and the library's ABI is used as it is.
if(NOT ORVEL_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ORVEL_FUZZ needs clang (CC=clang-16 CXX=clang++-16)")
endif()

find_file(ORVEL_QPDF_JSON_HH qpdf/JSON.hh REQUIRED)
file(READ ${ORVEL_QPDF_JSON_HH} json_hh)
set(nested_begin "    struct JSON_dictionary: public JSON_value\n")
set(nested_end "    struct JSON_string: public JSON_value\n")
string(FIND "${json_hh}" "${nested_begin}" begin)
string(FIND "${json_hh}" "${nested_end}" end)
string(FIND "${json_hh}" "#endif" last_endif REVERSE)
if(begin LESS 0 OR end LESS begin OR last_endif LESS end)
  message(FATAL_ERROR "ORVEL_FUZZ: ${ORVEL_QPDF_JSON_HH} is not the qpdf 11 header this build patches")
endif()
math(EXPR nested_length "${end} - ${begin}")
string(SUBSTRING "${json_hh}" 0 ${begin} head)
string(SUBSTRING "${json_hh}" ${begin} ${nested_length} nested)
math(EXPR middle_length "${last_endif} - ${end}")
string(SUBSTRING "${json_hh}" ${end} ${middle_length} middle)
string(SUBSTRING "${json_hh}" ${last_endif} -1 tail)
string(REPLACE "    struct JSON_dictionary: public JSON_value" "struct JSON::JSON_dictionary: public JSON::JSON_value"
       nested "${nested}")
string(REPLACE "    struct JSON_array: public JSON_value" "struct JSON::JSON_array: public JSON::JSON_value"
       nested "${nested}")
# Written only when it changes, so reconfiguring rebuilds nothing.
file(WRITE ${CMAKE_BINARY_DIR}/fuzz-include/JSON.hh.new
     "${head}    struct JSON_dictionary;\n    struct JSON_array;\n${middle}${nested}\n${tail}")
configure_file(${CMAKE_BINARY_DIR}/fuzz-include/JSON.hh.new ${CMAKE_BINARY_DIR}/fuzz-include/qpdf/JSON.hh
               COPYONLY)
include_directories(BEFORE ${CMAKE_BINARY_DIR}/fuzz-include)

# Build type "Fuzz" (scripts/fuzz.sh): assertions stay on, line tables are enough for the
# sanitizers' stack traces, and -O1 keeps the build short for CI.
# ORVEL_FUZZ_FAST=ON is the throughput build for long runs (scripts/fuzz.sh --fast): coverage
# and UndefinedBehaviorSanitizer only, at -O2, several times as many inputs per second. What it
# misses (reads out of bounds that do not crash, use after free, leaks) the AddressSanitizer
# build finds when it replays the corpus the long run leaves behind.
option(ORVEL_FUZZ_FAST "Fuzz build without AddressSanitizer, optimised, for long runs" OFF)
if(ORVEL_FUZZ_FAST)
  set(orvel_fuzz_sanitizers undefined)
  set(CMAKE_C_FLAGS_FUZZ "-O2 -gline-tables-only")
  set(CMAKE_CXX_FLAGS_FUZZ "-O2 -gline-tables-only")
else()
  set(orvel_fuzz_sanitizers address,undefined)
  set(CMAKE_C_FLAGS_FUZZ "-O1 -gline-tables-only")
  set(CMAKE_CXX_FLAGS_FUZZ "-O1 -gline-tables-only")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,${orvel_fuzz_sanitizers}
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=${orvel_fuzz_sanitizers})
add_custom_target(fuzz_targets)

# orvel_fuzz(NAME <exe> SOURCES ... LIBS ...)
function(orvel_fuzz)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  orvel_warnings(${A_NAME})
  add_dependencies(fuzz_targets ${A_NAME})
endfunction()
