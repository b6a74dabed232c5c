# Shared compile settings and the helpers every folder uses.

add_library(tovrin_options INTERFACE)
target_compile_options(tovrin_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_include_directories(tovrin_options INTERFACE ${PROJECT_SOURCE_DIR})

if(TOVRIN_SANITIZE)
  set(_san_flags -fsanitize=${TOVRIN_SANITIZE} -fno-omit-frame-pointer)
  if(TOVRIN_SANITIZE MATCHES "undefined")
    list(APPEND _san_flags -fno-sanitize-recover=all)
  endif()
  add_compile_options(${_san_flags})
  add_link_options(${_san_flags})
  # The sources tell a sanitizer build by GCC's macros; clang 14 tells it
  # only through __has_feature, so its sanitizer builds define GCC's names.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    if(TOVRIN_SANITIZE MATCHES "address")
      add_compile_definitions(__SANITIZE_ADDRESS__=1)
    endif()
    if(TOVRIN_SANITIZE MATCHES "thread")
      add_compile_definitions(__SANITIZE_THREAD__=1)
    endif()
  endif()
endif()

# The linker: LLVM's lld where the compiler can use it. The test programs are
# large (sanitizers, GoogleTest, Qt) and the default linker takes several
# times as long for each. TOVRIN_LINKER="" keeps the compiler's default.
set(TOVRIN_LINKER lld CACHE STRING "Linker passed as -fuse-ld=<name> when the compiler accepts it (empty: the default)")
if(TOVRIN_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${TOVRIN_LINKER}" TOVRIN_LINKER_${TOVRIN_LINKER}_WORKS)
  if(TOVRIN_LINKER_${TOVRIN_LINKER}_WORKS)
    add_link_options(-fuse-ld=${TOVRIN_LINKER})
  endif()
endif()

if(TOVRIN_FUZZ)
  # Coverage for libFuzzer in every library; the fuzz programs add the driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Precompiled headers: every test program and every Qt library parses the
# same large headers (GoogleTest, the standard library, Qt Widgets) in each of
# its files; parsed once per program instead, they take most of the build's
# time off. TOVRIN_PCH=OFF builds without them (to check that every file
# includes what it uses).
option(TOVRIN_PCH "Precompile the headers shared by the files of a program" ON)
set(TOVRIN_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <string> <thread>
  <utility> <vector>)
set(TOVRIN_PCH_QT
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QGroupBox>
  <QHBoxLayout> <QImage> <QLabel> <QLineEdit> <QPainter> <QPushButton>
  <QRadioButton> <QSlider> <QString> <QTimer> <QVBoxLayout> <QWidget>)

# tovrin_precompile(<target> [QT] [GTEST]): the standard headers, and Qt
# Widgets' and GoogleTest's when the target uses them.
function(tovrin_precompile target)
  cmake_parse_arguments(P "QT;GTEST" "" "" ${ARGN})
  if(NOT TOVRIN_PCH)
    return()
  endif()
  set(_h ${TOVRIN_PCH_STD})
  if(P_GTEST)
    list(APPEND _h <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  if(P_QT)
    list(APPEND _h ${TOVRIN_PCH_QT})
  endif()
  # One precompiled header per kind (libraries or test programs, with Qt or
  # without): the first target of a kind makes it, the others use that one.
  # The targets of a kind share their compile flags: each is compiled as
  # position-independent code (as those that link Qt must be) and with
  # -pthread (as those that link GStreamer are); a header that a target's
  # flags make unusable is an error, not a silent slow parse.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fPIC -pthread>)
  set(_kind TOVRIN_PCH_OF)
  if(P_GTEST)
    string(APPEND _kind _TESTS)
  endif()
  if(P_QT)
    string(APPEND _kind _QT)
  endif()
  get_property(_donor GLOBAL PROPERTY ${_kind})
  if(_donor)
    target_precompile_headers(${target} REUSE_FROM ${_donor})
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror=invalid-pch>)
    return()
  endif()
  list(TRANSFORM _h PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM _h APPEND ">")
  target_precompile_headers(${target} PRIVATE ${_h})
  set_property(GLOBAL PROPERTY ${_kind} ${target})
endfunction()

# tovrin_add_layer(<target> DIR <folder> [EXCLUDE <regex>] [DEPS <libs...>])
# One static library per layer folder; every .cpp below the folder belongs to
# it, except the files whose path matches EXCLUDE (a sub-library of its own).
function(tovrin_add_layer target)
  cmake_parse_arguments(L "" "DIR;EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/${L_DIR}/*.cpp ${PROJECT_SOURCE_DIR}/${L_DIR}/*.c
    ${PROJECT_SOURCE_DIR}/${L_DIR}/*.h)
  if(L_EXCLUDE)
    list(FILTER _src EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
  list(FILTER _src INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT _src)  # a layer whose first sources are still to come
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE tovrin_options ${L_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${_src})
  target_link_libraries(${target} PUBLIC tovrin_options ${L_DEPS})
endfunction()

# The test programs' own sources may be built with less optimisation than the
# code they test (CI builds them at -O0: they are most of the build's time and
# little of the tests' running time).
set(TOVRIN_UNITY_TESTS 0 CACHE STRING "Test sources compiled together per unit (0: each on its own)")
if(TOVRIN_UNITY_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
endif()
set(TOVRIN_TEST_OPT "" CACHE STRING "Extra compile options of the test programs' own sources, e.g. -O0")

# The program's own libraries are compiled several sources to a unit: most
# of a build's time goes on the same headers' inline code in every source.
# The program is shipped built so, and every build tests it so (0 compiles
# each source on its own).
set(TOVRIN_UNITY_LIBRARIES 8 CACHE STRING "Library sources compiled together per unit (0: each on its own)")
# Libraries whose programs link some of their sources without what others
# of them need (the media graph's core: the hand-off tests and fuzz targets
# take it without the GStreamer library that one of its sources refers to;
# the benchmarks take the program's start-up code without its dialogs'
# picture maker): in a shared unit those sources would come along, and their
# references.
set(TOVRIN_UNITY_LIBRARIES_SKIP tovrin_dshow_core tovrin_app CACHE STRING "Libraries compiled one unit per source whatever TOVRIN_UNITY_LIBRARIES says")
if(TOVRIN_UNITY_LIBRARIES)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
endif()

# tovrin_unity_units(<target> <size> <sources> <alone var> [LIBRARY]): the
# sources of the target are dealt into units of at most <size> sources by
# tools/unity_alone.py, each unit free of names that one of its sources
# declares and another mentions (in a shared unit the other would find it
# silently); the sources that may not share a unit are compiled alone and
# set in <alone var>. LIBRARY: the sources are a library's (only their own
# names may clash).
function(tovrin_unity_units target size sources alone_var)
  cmake_parse_arguments(U "LIBRARY" "" "" ${ARGN})
  set(_mode)
  if(U_LIBRARY)
    set(_mode --library)
  endif()
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/unity_alone.py ${_mode} ${size} ${sources}
    OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "tools/unity_alone.py failed for ${target}")
  endif()
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_alone)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^- (.+)$")
      list(APPEND _alone ${CMAKE_MATCH_1})
    elseif(_line MATCHES "^([0-9]+) (.+)$")
      set_source_files_properties(${CMAKE_MATCH_2} TARGET_DIRECTORY ${target}
        PROPERTIES UNITY_GROUP "${target}_${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC takes the sources included into a unit for headers, and warns of
  # every class in their anonymous namespaces.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set(${alone_var} ${_alone} PARENT_SCOPE)
endfunction()

# tovrin_unity_libraries(<folder>): every static library defined in the
# folder and below it (the tests' own excepted) compiled TOVRIN_UNITY_LIBRARIES
# sources to a unit (see tovrin_unity_units).
function(tovrin_unity_libraries dir)
  if(NOT TOVRIN_UNITY_LIBRARIES)
    return()
  endif()
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    if(NOT _type STREQUAL "STATIC_LIBRARY" OR _t IN_LIST TOVRIN_UNITY_LIBRARIES_SKIP)
      continue()
    endif()
    get_target_property(_dir ${_t} SOURCE_DIR)
    get_target_property(_sources ${_t} SOURCES)
    set(_src)
    foreach(_s IN LISTS _sources)
      if(_s MATCHES "\\.(cpp|c)$" AND NOT _s MATCHES "^\\$<")
        cmake_path(ABSOLUTE_PATH _s BASE_DIRECTORY ${_dir} OUTPUT_VARIABLE _abs)
        if(EXISTS ${_abs})
          list(APPEND _src ${_abs})
        endif()
      endif()
    endforeach()
    list(LENGTH _src _count)
    if(_count LESS 2)
      continue()
    endif()
    tovrin_unity_units(${_t} ${TOVRIN_UNITY_LIBRARIES} "${_src}" _alone LIBRARY)
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_d IN LISTS _subdirs)
    if(NOT _d MATCHES "/(tests|bench|fuzz)$")
      tovrin_unity_libraries(${_d})
    endif()
  endforeach()
endfunction()

# tovrin_test_compile_options(<target>): applies TOVRIN_TEST_OPT.
function(tovrin_test_compile_options target)
  if(TOVRIN_TEST_OPT)
    separate_arguments(_opt NATIVE_COMMAND "${TOVRIN_TEST_OPT}")
    target_compile_options(${target} PRIVATE ${_opt})
  endif()
endfunction()

# How CTest runs a test program: in TOVRIN_TEST_SHARDS parts (GoogleTest's
# sharding, one process each, every test case in exactly one part), or with 0
# one process per test case. Starting a sanitized program with Qt or GStreamer
# costs far more than most of its test cases, so the default is shards; each
# part writes its results to test-results/<prefix><n>.xml for the count.
set(TOVRIN_TEST_SHARDS 6 CACHE STRING "Parts each test program is run in (0: one process per test case)")

# The programs whose tests take far longer than the others' (seconds of one
# whole run under the sanitizers, roughly): they run in twice the parts and
# their parts start first, so that the last part to end is not one of theirs
# started late. CTest starts the costliest tests first; after a run it goes
# by the times it measured.
set(TOVRIN_TEST_COSTS document=900 dshow=730 engine_media=250 urls=160 io=140 engine=120 capture=100
  shell=70 app=60 media=45)

# tovrin_register_tests(<target> <prefix>): the CTest tests "<prefix>.<n>of<N>"
# (or "<prefix>.<Suite>.<Case>" when not sharded).
function(tovrin_register_tests target prefix)
  if(TOVRIN_TEST_SHARDS GREATER 0)
    set(_n ${TOVRIN_TEST_SHARDS})
    set(_cost 10)
    foreach(_entry IN LISTS TOVRIN_TEST_COSTS)
      if(_entry MATCHES "^${prefix}=([0-9]+)$")
        set(_cost ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(_cost GREATER 500)
      math(EXPR _n "${_n} * 2")
    endif()
    math(EXPR _cost "${_cost} / ${_n} + 1")
    string(REPLACE "/" "_" _file "${prefix}")
    foreach(_i RANGE 1 ${_n})
      math(EXPR _index "${_i} - 1")
      add_test(NAME ${prefix}.${_i}of${_n}
        COMMAND ${target} --gtest_brief=1
          --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/${_file}${_i}.xml)
      set_tests_properties(${prefix}.${_i}of${_n} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${_n};GTEST_SHARD_INDEX=${_index};TOVRIN_TEST_TIME_LIMIT=1180"
        COST ${_cost}
        TIMEOUT 1200)
    endforeach()
  else()
    gtest_discover_tests(${target}
      TEST_PREFIX "${prefix}."
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT 300)
  endif()
endfunction()

# tovrin_add_test_suite(<target> DIR <tests subfolder> [QT] [DEPS <libs...>])
# One GoogleTest program per test folder, each test registered with CTest.
# QT: the program uses Qt Widgets (its headers are precompiled too).
function(tovrin_add_test_suite target)
  cmake_parse_arguments(T "QT" "DIR" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${T_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${target} ${_src})
  target_link_libraries(${target} PRIVATE tovrin_test_support ${T_DEPS}
    GTest::gtest GTest::gmock tovrin_test_main)
  tovrin_test_compile_options(${target})
  if(TOVRIN_UNITY_TESTS AND Python3_Interpreter_FOUND)
    tovrin_unity_units(${target} ${TOVRIN_UNITY_TESTS} "${_src}" _alone)
    # In a unit a source also sees what the files before it include, so each
    # grouped source is checked on its own too (syntax only): one that
    # compiles only beside another fails target tovrin_test_sources_alone.
    set(_grouped ${_src})
    if(_alone)
      list(REMOVE_ITEM _grouped ${_alone})
    endif()
    if(_grouped)
      add_library(${target}_alone OBJECT EXCLUDE_FROM_ALL ${_grouped})
      # The program's settings as its folder leaves them (it may add some).
      target_link_libraries(${target}_alone PRIVATE tovrin_test_support ${T_DEPS} GTest::gtest GTest::gmock)
      foreach(_p COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES)
        set_property(TARGET ${target}_alone APPEND PROPERTY ${_p} $<TARGET_PROPERTY:${target},${_p}>)
      endforeach()
      set_target_properties(${target}_alone PROPERTIES
        CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/tools/syntax_only.sh)
      if(NOT TARGET tovrin_test_sources_alone)
        add_custom_target(tovrin_test_sources_alone)
      endif()
      add_dependencies(tovrin_test_sources_alone ${target}_alone)
    endif()
  endif()
  if(T_QT)
    tovrin_precompile(${target} GTEST QT)
  else()
    tovrin_precompile(${target} GTEST)
  endif()
  if(TARGET ${target}_alone)
    if(T_QT)
      tovrin_precompile(${target}_alone GTEST QT)
    else()
      tovrin_precompile(${target}_alone GTEST)
    endif()
  endif()
  tovrin_register_tests(${target} "${T_DIR}")
endfunction()
