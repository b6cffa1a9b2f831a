# The libFuzzer build (ORVEL_FUZZ=ON, clang only): every target is compiled with coverage
# instrumentation and the sanitizers; fuzz targets link libFuzzer's main.
#   CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -DORVEL_FUZZ=ON -DORVEL_BUILD_GUI=OFF
#
# clang with libstdc++ 12 in C++20 cannot compile qpdf 11.3's JSON.hh as it stands: an
# inline defaulted destructor instantiates std::vector<JSON> while JSON is still incomplete.
# The fuzz build reads a copy of that header whose destructor is defined (inline, the same
# code) after the class is complete; nothing else changes.
if(NOT ORVEL_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ORVEL_FUZZ needs clang (CC=clang-16 CXX=clang++-16)")
endif()

find_file(ORVEL_QPDF_JSON_HH qpdf/JSON.hh REQUIRED)
file(READ ${ORVEL_QPDF_JSON_HH} json_hh)
string(REPLACE "        virtual ~JSON_array() = default;\n" "        inline virtual ~JSON_array();\n"
       json_hh "${json_hh}")
string(FIND "${json_hh}" "#endif" last_endif REVERSE)
string(SUBSTRING "${json_hh}" 0 ${last_endif} head)
string(SUBSTRING "${json_hh}" ${last_endif} -1 tail)
file(WRITE ${CMAKE_BINARY_DIR}/fuzz-include/qpdf/JSON.hh
     "${head}inline JSON::JSON_array::~JSON_array() = default;\n\n${tail}")
include_directories(BEFORE ${CMAKE_BINARY_DIR}/fuzz-include)

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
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
