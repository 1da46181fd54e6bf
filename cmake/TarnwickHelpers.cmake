# Shared build helpers.

# A test command's prefix that runs it on a virtual X server of its own:
# unlike `xvfb-run -a`, safe for tests that run at the same time.
set(TARNWICK_XVFB bash ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh)

function(tarnwick_setup_flags)
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
  # Qt's lower-case keywords are macros: with precompiled Qt headers forced
  # into every file of a Qt target, a variable named `slots` or `emit` in any
  # of them stops compiling. Q_SIGNALS, Q_SLOTS and Q_EMIT everywhere instead.
  add_compile_definitions(QT_NO_KEYWORDS)
  # Linked programs carry their debug info compressed: sixty test binaries
  # of plain DWARF outgrew a CI machine's disk. Link-only, so ccache keys stay.
  add_link_options(LINKER:--compress-debug-sections=zlib)
  # lld links the test programs (each holds most of the application) about
  # three times faster than the default linker.
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TARNWICK_HAS_LLD)
  if(TARNWICK_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
  # A CI run reads no debug info in the plain build, and only file and line
  # numbers in sanitizer and fuzzer reports: full DWARF there only costs
  # compile, link and compression time. Later -g options override the build
  # type's -g.
  if(TARNWICK_LEAN_DEBUG_INFO)
    if(TARNWICK_SANITIZE OR TARNWICK_WITH_FUZZ)
      add_compile_options(-g1)
    else()
      add_compile_options(-g0)
    endif()
  endif()
  # GLib's pkg-config flags (GStreamer, in two targets) add -pthread, which
  # defines _REENTRANT: gcc then refuses a precompiled header built without
  # it and parses every Qt header again. The same flag everywhere keeps the
  # shared headers usable (and costs nothing: glibc's threads are in libc).
  if(TARNWICK_PRECOMPILED_HEADERS)
    add_compile_options(-pthread)
  endif()
  if(TARNWICK_SANITIZE)
    list(JOIN TARNWICK_SANITIZE "," san)
    add_compile_options(-fsanitize=${san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${san})
  endif()
  if(TARNWICK_WITH_FUZZ)
    # Coverage in every library, not only in the fuzz targets' own files:
    # without it the fuzzers cannot see the decoders they drive. Tests need
    # none (tarnwick_add_tests).
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Adds the folders under Tests/ with options of their own: without the
# fuzzers' coverage (the tests gain nothing from it and compile faster), and
# with TARNWICK_QUICK_TESTS at -O1 (tests time nothing: their files compile
# about a quarter faster; gcc keeps using the -O2 precompiled headers).
function(tarnwick_add_tests)
  get_directory_property(saved COMPILE_OPTIONS)
  set(options ${saved})
  list(REMOVE_ITEM options -fsanitize=fuzzer-no-link)
  if(TARNWICK_QUICK_TESTS AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(APPEND options -O1)
  endif()
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${options}")
  tarnwick_add_subdirectories(Tests)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${saved}")
endfunction()

# Adds every immediate subfolder of ROOT that has a CMakeLists.txt.
function(tarnwick_add_subdirectories root)
  file(GLOB children RELATIVE ${CMAKE_SOURCE_DIR}/${root} ${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${root}/${dir})
  endforeach()
endfunction()

# tarnwick_add_test_binary(NAME SOURCES... LIBS ... LABELS ...)
# One GoogleTest binary per module; each test case becomes a ctest test.
function(tarnwick_add_test_binary name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # `tests-<label>` builds only the binaries of one label (and what they
  # run): the tsan tree runs one label and needs nothing else.
  if(T_LABELS)
    if(NOT TARGET tests-${T_LABELS})
      add_custom_target(tests-${T_LABELS})
    endif()
    add_dependencies(tests-${T_LABELS} ${name})
  endif()
  target_compile_definitions(${name} PRIVATE
    TARNWICK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TARNWICK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TARNWICK_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/Tests/fixtures")
  # One label per binary: gtest discovery writes the value unquoted, so a
  # list would be read as further property names.
  # Binaries that start their own virtual X server take it one at a time:
  # timing checks in parallel failed under load.
  if(T_LABELS STREQUAL "gl" OR T_LABELS STREQUAL "gui" OR T_LABELS STREQUAL "e2e")
    gtest_discover_tests(${name} TEST_PREFIX "${name}." PROPERTIES LABELS "${T_LABELS}" RESOURCE_LOCK xvfb
                         DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# tarnwick_x11_check(NAME SCRIPT [SCREEN WxHxD] [TIMEOUT S] [SKIPPABLE] [ENVIRONMENT ...])
# One end-to-end check: Tests/EndToEnd/SCRIPT under a virtual X server of its
# own (scripts/with-xvfb.sh: checks run in parallel without racing for a
# display), with TARNWICK_BIN and ANSILOOM_TERM set. Each check has a session
# bus of its own that ends with it: without one, the first D-Bus call under
# the X server starts a bus daemon that outlives the test (one leaked daemon,
# and one inotify instance, per run). SKIPPABLE: exit code 77 means the check
# could not run here.
function(tarnwick_x11_check name script)
  cmake_parse_arguments(C "SKIPPABLE" "SCREEN;TIMEOUT" "ENVIRONMENT" ${ARGN})
  set(xvfb dbus-run-session -- ${TARNWICK_XVFB})
  if(C_SCREEN)
    list(APPEND xvfb --screen ${C_SCREEN})
  endif()
  if(NOT C_TIMEOUT)
    set(C_TIMEOUT 180)
  endif()
  set(dir ${CMAKE_SOURCE_DIR}/Tests/EndToEnd)
  add_test(NAME ${name} COMMAND ${xvfb} ${Python3_EXECUTABLE} ${dir}/${script} WORKING_DIRECTORY ${dir})
  set(env TARNWICK_BIN=$<TARGET_FILE:tarnwick> ANSILOOM_TERM=$<TARGET_FILE:ansiloom-term> PYTHONDONTWRITEBYTECODE=1
          QT_QPA_PLATFORM=xcb ${C_ENVIRONMENT})
  # The checks run one at a time (one X server lock): timing checks in
  # parallel failed under load. A high cost starts that chain first in a
  # fresh tree, so it does not trail the parallel run.
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT ${C_TIMEOUT} RESOURCE_LOCK xvfb COST 60
                                          ENVIRONMENT "${env}")
  if(C_SKIPPABLE)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

# Every target defined under DIR and its subfolders, in OUT.
function(tarnwick_collect_targets out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tarnwick_collect_targets(sub_targets ${sub})
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Sets OUT to the Qt and GoogleTest libraries TARGET links, directly or
# through libraries of ours.
function(tarnwick_linked_frameworks out target)
  get_property(known GLOBAL PROPERTY tarnwick_frameworks_${target} SET)
  if(known)
    get_property(found GLOBAL PROPERTY tarnwick_frameworks_${target})
    set(${out} ${found} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY tarnwick_frameworks_${target} "")
  set(found)
  get_target_property(type ${target} TYPE)
  set(links)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib ${links} ${interface_links})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(lib MATCHES "^Qt6::(Core|Gui|Widgets|OpenGLWidgets)$" OR lib MATCHES "^GTest::")
      list(APPEND found ${lib})
    elseif(TARGET ${lib} AND NOT lib MATCHES "::")
      tarnwick_linked_frameworks(sub ${lib})
      list(APPEND found ${sub})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set_property(GLOBAL PROPERTY tarnwick_frameworks_${target} "${found}")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# With TARNWICK_PRECOMPILED_HEADERS, each C++ target that links Qt reuses a
# precompiled header of the Qt, standard library and (for tests) GoogleTest
# headers: parsing those is most of the time of a Qt source file. Up to four
# are built (QtCore or QtWidgets, with or without GoogleTest) and shared, so a
# new module's targets get one without any edit. Off by default: ccache cannot
# cache sources compiled with a precompiled header.
function(tarnwick_precompile_headers)
  if(NOT TARNWICK_PRECOMPILED_HEADERS OR NOT TARNWICK_WITH_QT)
    return()
  endif()
  tarnwick_collect_targets(targets ${CMAKE_SOURCE_DIR})
  set(std_headers <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional> <string> <string_view>
                  <vector>)
  set(core_headers <QtCore/QCoreApplication> <QtCore/QObject> <QtCore/QString> <QtCore/QTimer> <QtCore/QVariant>)
  set(widgets_headers <QtGui/QPainter> <QtWidgets/QApplication> <QtWidgets/QWidget>)
  set(pch_dir ${CMAKE_BINARY_DIR}/precompiled)
  file(CONFIGURE OUTPUT ${pch_dir}/empty.cpp CONTENT "")
  set(kinds core widgets)
  # A tree without tests has no GoogleTest to precompile (the run preset).
  if(TARGET GTest::gtest)
    list(APPEND kinds core-gtest widgets-gtest)
  endif()
  foreach(kind ${kinds})
    set(pch tarnwick-pch-${kind})
    add_library(${pch} OBJECT ${pch_dir}/empty.cpp)
    set(headers ${std_headers} ${core_headers})
    target_link_libraries(${pch} PRIVATE Qt6::Core)
    if(kind MATCHES "widgets")
      find_package(Qt6 REQUIRED COMPONENTS Widgets)
      target_link_libraries(${pch} PRIVATE Qt6::Widgets)
      list(APPEND headers ${widgets_headers})
    endif()
    if(kind MATCHES "gtest")
      target_link_libraries(${pch} PRIVATE GTest::gtest)
      list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${pch} PRIVATE ${headers})
  endforeach()
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target MATCHES "^tarnwick-pch-")
      continue()
    endif()
    tarnwick_linked_frameworks(frameworks ${target})
    if(NOT frameworks MATCHES "Qt6::")
      continue()
    endif()
    set(kind core)
    if(frameworks MATCHES "Qt6::(Widgets|OpenGLWidgets)")
      set(kind widgets)
    endif()
    if(frameworks MATCHES "GTest::")
      string(APPEND kind -gtest)
    endif()
    target_precompile_headers(${target} REUSE_FROM tarnwick-pch-${kind})
    # A header the compiler refuses to reuse is parsed again: say so.
    target_compile_options(${target} PRIVATE -Winvalid-pch)
  endforeach()
endfunction()

# In a unity build, the sources listed in cmake/UnityExclusions.cmake (their
# file-local helpers share a name with another source's in the same target)
# are compiled on their own. Test binaries batch the files
# cmake/UnityTestGroups.cmake puts together (scripts/unity-test-groups.py
# keeps files with the same file-local names apart); others compile alone.
function(tarnwick_unity_exclusions)
  if(NOT TARNWICK_UNITY_BUILD)
    return()
  endif()
  include(${CMAKE_SOURCE_DIR}/cmake/UnityExclusions.cmake)
  include(${CMAKE_SOURCE_DIR}/cmake/UnityTestGroups.cmake)
  tarnwick_collect_targets(all_targets ${CMAKE_SOURCE_DIR})
  foreach(target ${all_targets})
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    if(dir MATCHES "^${CMAKE_SOURCE_DIR}/Tests/" AND NOT type STREQUAL "INTERFACE_LIBRARY"
       AND NOT type STREQUAL "UTILITY")
      set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
    endif()
  endforeach()
  list(LENGTH tarnwick_unity_test_groups count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 3)
      math(EXPR j "${i} + 1")
      math(EXPR k "${i} + 2")
      list(GET tarnwick_unity_test_groups ${i} target)
      list(GET tarnwick_unity_test_groups ${j} source)
      list(GET tarnwick_unity_test_groups ${k} group)
      if(TARGET ${target} AND EXISTS ${CMAKE_SOURCE_DIR}/${source})
        get_target_property(dir ${target} SOURCE_DIR)
        set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} DIRECTORY ${dir}
                                    PROPERTIES UNITY_GROUP ${target}.${group})
      endif()
    endforeach()
  endif()
  tarnwick_collect_targets(targets ${CMAKE_SOURCE_DIR})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
      if(relative IN_LIST tarnwick_unity_excluded)
        set_source_files_properties(${path} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
