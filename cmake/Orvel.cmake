# Shared helpers for the project's targets.

set(ORVEL_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# Rebuilds of several checkouts on one machine share ccache's cache when it is there.
find_program(ORVEL_CCACHE ccache)
if(ORVEL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${ORVEL_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ORVEL_CCACHE})
endif()

if(ORVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The programs that convert documents are linked with jemalloc. A conversion allocates a
# page's objects on the thread that walks the page and frees them on the layout workers and
# the writer thread; glibc's malloc takes the allocating arena's lock for such frees, so the
# walk (the conversion's one serial step) waits on its own arena. jemalloc's thread caches
# hand freed memory back in batches: four threads convert about 1.4x faster. Not with the
# sanitizers, which bring their own allocator.
option(ORVEL_JEMALLOC "Link the converting programs with jemalloc" ON)
set(orvel_use_jemalloc OFF)
if(ORVEL_JEMALLOC AND NOT ORVEL_SANITIZE AND NOT ORVEL_FUZZ)
  find_library(ORVEL_JEMALLOC_LIBRARY jemalloc REQUIRED)
  set(orvel_use_jemalloc ON)
endif()
function(orvel_allocator target)
  if(orvel_use_jemalloc)
    target_link_libraries(${target} PRIVATE ${ORVEL_JEMALLOC_LIBRARY})
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/system/allocator_options.cpp)
  endif()
endfunction()

function(orvel_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ORVEL_WARNINGS}>)
  if(ORVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# orvel_library(NAME <target> [SOURCES ...] [LIBS ...] [PRIVATE_LIBS ...])
# Without SOURCES every .cpp/.c below the calling folder is compiled, so
# files can be added without touching the folder's CMakeLists.txt.
function(orvel_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB_RECURSE A_SOURCES CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  add_library(${A_NAME} STATIC ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  orvel_warnings(${A_NAME})
endfunction()

# Tests that start LibreOffice (label `office`) run one at a time: several LibreOffice
# instances starting at once on a loaded machine make LibreOffice itself abort now and then.
set(ORVEL_OFFICE_LOCK office)

# gtest_discover_tests flattens a list of labels into separate arguments, so tests with
# several labels get them from a file CTest reads after the discovered tests (with the
# LibreOffice lock for the `office` tests).
function(orvel_label_discovered_tests name labels)
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  set(lock "")
  if("office" IN_LIST labels)
    set(lock " RESOURCE_LOCK ${ORVEL_OFFICE_LOCK}")
  endif()
  file(WRITE ${labels_file}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\"${lock})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# Every test sees only the fonts of the packages the project installs (scripts/install-deps.sh):
# results that depend on the installed faces must not change where more fonts are installed.
set(ORVEL_TEST_FONT_DIRS "")
foreach(dir
    /usr/share/fonts/opentype/urw-base35 /usr/share/fonts/type1/urw-base35
    /usr/share/fonts/truetype/liberation /usr/share/fonts/truetype/liberation2
    /usr/share/fonts/truetype/crosextra /usr/share/fonts/truetype/dejavu
    /usr/share/fonts/truetype/arphic /usr/share/fonts/type1/texlive-fonts-recommended
    /usr/share/fonts/X11/Type1 /usr/share/fonts/truetype/libreoffice
    /usr/share/texmf/fonts/opentype/public/lm /usr/share/texmf/fonts/opentype/public/lm-math)
  string(APPEND ORVEL_TEST_FONT_DIRS "  <dir>${dir}</dir>\n")
endforeach()
set(ORVEL_TEST_FONT_CACHE ${PROJECT_BINARY_DIR}/tests/fontconfig-cache)
set(ORVEL_TEST_FONTCONFIG ${PROJECT_BINARY_DIR}/tests/fonts.conf)
configure_file(${PROJECT_SOURCE_DIR}/tests/support/fonts.conf.in ${ORVEL_TEST_FONTCONFIG} @ONLY)

# orvel_test(NAME <exe> LABELS <label>... [SOURCES ...] [LIBS ...] [SANITIZE] [TIMEOUT s])
# One GoogleTest executable; every test in it carries LABELS. With SANITIZE the
# executable also joins the target `sanitize_tests` and the label `sanitize`,
# which the sanitizer build of the test script runs.
function(orvel_test)
  cmake_parse_arguments(A "SANITIZE" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(labels ${A_LABELS})
  if(A_SANITIZE)
    list(APPEND labels sanitize)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} orvel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  orvel_warnings(${A_NAME})
  target_compile_definitions(${A_NAME} PRIVATE
    ORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORVEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  list(GET labels 0 first_label)
  gtest_discover_tests(${A_NAME}
    PROPERTIES LABELS ${first_label} TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT FONTCONFIG_FILE=${ORVEL_TEST_FONTCONFIG}
    DISCOVERY_TIMEOUT 120)
  list(LENGTH labels label_count)
  if(label_count GREATER 1)
    orvel_label_discovered_tests(${A_NAME} "${labels}")
  endif()
  if(A_SANITIZE)
    add_dependencies(sanitize_tests ${A_NAME})
  endif()
endfunction()

# orvel_tsan_test(NAME <exe> LABELS <label>...)
# Compiles and links an executable the caller made (its sources compiled into it) under
# ThreadSanitizer and registers its GoogleTest tests as "tsan.<suite>.<test>" with the
# labels given plus `tsan`; a test stops at the first report. tests/tsan.supp leaves out
# what happens inside system libraries that are not built for ThreadSanitizer.
function(orvel_tsan_test)
  cmake_parse_arguments(A "" "NAME" "LABELS" ${ARGN})
  target_compile_options(${A_NAME} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(${A_NAME} PRIVATE -fsanitize=thread)
  orvel_warnings(${A_NAME})
  list(GET A_LABELS 0 first_label)
  gtest_discover_tests(${A_NAME} TEST_PREFIX "tsan."
    PROPERTIES LABELS ${first_label} TIMEOUT 300 ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp"
    DISCOVERY_TIMEOUT 120)
  orvel_label_discovered_tests(${A_NAME} "${A_LABELS};tsan")
  add_dependencies(tsan_tests ${A_NAME})
endfunction()

# ---- The layout of programs and data (platform/system/program_layout.h) ----
# Installed: the user's program in bin, the private programs in libexec/orvel-pdf-creator-pro,
# the plug-ins in lib/orvel-pdf-creator-pro, the data in share/orvel-pdf-creator-pro. The
# build tree keeps every program and plug-in in one folder, bin/, and its data in the same
# place below the build folder as the installed layout has it below the prefix.
include(GNUInstallDirs)
set(ORVEL_INSTALL_PRIVATEDIR ${CMAKE_INSTALL_LIBEXECDIR}/orvel-pdf-creator-pro)
set(ORVEL_INSTALL_PLUGINDIR lib/orvel-pdf-creator-pro)
set(ORVEL_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/orvel-pdf-creator-pro)
foreach(dir CMAKE_INSTALL_BINDIR ORVEL_INSTALL_PRIVATEDIR ORVEL_INSTALL_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix: ${${dir}}")
  endif()
endforeach()
set(ORVEL_PROGRAM_DIR ${PROJECT_BINARY_DIR}/bin)
set(ORVEL_DATA_DIR ${PROJECT_BINARY_DIR}/${ORVEL_INSTALL_DATADIR})
file(MAKE_DIRECTORY ${ORVEL_PROGRAM_DIR} ${ORVEL_DATA_DIR})

# orvel_program(<target>...): the programs and plug-ins of the system land in the build's
# program folder.
function(orvel_program)
  set_target_properties(${ARGN} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ORVEL_PROGRAM_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${ORVEL_PROGRAM_DIR})
endfunction()

# The command that runs a test on an X server of its own, as a list to put before the test
# program. xvfb-run -a takes the first display number without a lock file, and two runs
# started at the same moment can both take it (one test then draws on the other's server);
# each test starts the search at a number of its own, ten apart, so the tests CTest starts
# together never meet.
function(orvel_xvfb_run out_var screen_args)
  get_property(count GLOBAL PROPERTY ORVEL_XVFB_TESTS)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR first "110 + 10 * ${count}")
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY ORVEL_XVFB_TESTS ${count})
  set(${out_var} xvfb-run -a -n ${first} -s "${screen_args}" PARENT_SCOPE)
endfunction()
