# Shared build helpers.

function(tarnwick_setup_flags)
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
  # Linked programs carry their debug info compressed: sixty test binaries
  # of plain DWARF outgrew a CI machine's disk. Link-only, so ccache keys stay.
  add_link_options(LINKER:--compress-debug-sections=zlib)
  if(TARNWICK_SANITIZE)
    list(JOIN TARNWICK_SANITIZE "," san)
    add_compile_options(-fsanitize=${san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${san})
  endif()
  if(TARNWICK_WITH_FUZZ)
    # Coverage in every library, not only in the fuzz targets' own files:
    # without it the fuzzers cannot see the decoders they drive.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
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
  target_compile_definitions(${name} PRIVATE
    TARNWICK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TARNWICK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TARNWICK_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/Tests/fixtures")
  # One label per binary: gtest discovery writes the value unquoted, so a
  # list would be read as further property names.
  # Binaries that start their own virtual X server take it one at a time
  # (parallel `xvfb-run -a` calls can pick the same display).
  if(T_LABELS STREQUAL "gl" OR T_LABELS STREQUAL "gui" OR T_LABELS STREQUAL "e2e")
    gtest_discover_tests(${name} TEST_PREFIX "${name}." PROPERTIES LABELS "${T_LABELS}" RESOURCE_LOCK xvfb
                         DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# tarnwick_x11_check(NAME SCRIPT [SCREEN WxHxD] [TIMEOUT S] [SKIPPABLE] [ENVIRONMENT ...])
# One end-to-end check: Tests/EndToEnd/SCRIPT under a virtual X server, with
# TARNWICK_BIN and ANSILOOM_TERM set. Parallel `xvfb-run -a` calls can pick the
# same display number, so the checks take one X server at a time. Each check
# has a session bus of its own that ends with it: without one, the first
# D-Bus call under the X server starts a bus daemon that outlives the test
# (one leaked daemon, and one inotify instance, per run). SKIPPABLE:
# exit code 77 means the check could not run here.
function(tarnwick_x11_check name script)
  cmake_parse_arguments(C "SKIPPABLE" "SCREEN;TIMEOUT" "ENVIRONMENT" ${ARGN})
  set(xvfb dbus-run-session -- xvfb-run -a)
  if(C_SCREEN)
    list(APPEND xvfb -s "-screen 0 ${C_SCREEN}")
  endif()
  if(NOT C_TIMEOUT)
    set(C_TIMEOUT 180)
  endif()
  set(dir ${CMAKE_SOURCE_DIR}/Tests/EndToEnd)
  add_test(NAME ${name} COMMAND ${xvfb} ${Python3_EXECUTABLE} ${dir}/${script} WORKING_DIRECTORY ${dir})
  set(env TARNWICK_BIN=$<TARGET_FILE:tarnwick> ANSILOOM_TERM=$<TARGET_FILE:ansiloom-term> PYTHONDONTWRITEBYTECODE=1
          QT_QPA_PLATFORM=xcb ${C_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT ${C_TIMEOUT} RESOURCE_LOCK xvfb ENVIRONMENT "${env}")
  if(C_SKIPPABLE)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
