# One shared library per source folder, each linked into exactly one shared object, so that a
# process-wide static (the clock's, say) exists once and no test program carries a private copy of
# the whole system. Tests are Qt Test executables run by CTest on the offscreen platform, each
# leaving its screenshots under build/screens.
set(MELVORA_SCREENS_DIR "${CMAKE_BINARY_DIR}/screens")
file(MAKE_DIRECTORY "${MELVORA_SCREENS_DIR}")

# The lifetime check (scripts/test.sh --sanitize, in build-asan/): every object and program of
# ours carries AddressSanitizer and UBSan, and a test gets its time limits scaled by
# MELVORA_TEST_TIME_FACTOR, the slowdown of that build; the plain build keeps its own limits.
option(MELVORA_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
set(MELVORA_TEST_TIME_FACTOR 1)
if(MELVORA_SANITIZE)
  # -O1 as the sanitizers' makers advise: reports keep their lines, and the instrumented build
  # costs far less to compile than at -O2.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  set(MELVORA_TEST_TIME_FACTOR 4)
endif()

# Linking is most of an incremental build: mold (scripts/bootstrap.sh installs it), else lld.
find_program(MELVORA_MOLD mold)
find_program(MELVORA_LLD ld.lld)
if(MELVORA_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(MELVORA_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# Every library a target names stays loaded, as its objects did when the libraries were static:
# the assets library is reached only through its resources' static registration, which Debian's
# default --as-needed would drop.
add_link_options("LINKER:--no-as-needed")

# Precompiled headers, one per kind of target, each compiled once by a carrier target and reused by
# every target of its kind. GCC takes a precompiled header only when the macros its headers look at
# are defined alike, so every target of a kind gets its kind's Qt module macros, whatever it links;
# a header that does not fit fails the build instead of being read again in silence.
set(MELVORA_PCH_DIR "${PROJECT_SOURCE_DIR}/cmake/pch")
set(MELVORA_PCH_DEFS_backend QT_CORE_LIB QT_NETWORK_LIB)
set(MELVORA_PCH_DEFS_core ${MELVORA_PCH_DEFS_backend} QT_GUI_LIB QT_WEBSOCKETS_LIB)
set(MELVORA_PCH_DEFS_widgets ${MELVORA_PCH_DEFS_core} QT_WIDGETS_LIB)
set(MELVORA_PCH_DEFS_tests ${MELVORA_PCH_DEFS_widgets} QT_TESTLIB_LIB)

function(melvora_pch_carrier kind)
  set(carrier mv_pch_${kind})
  if(kind STREQUAL "tests")
    # Test programs are executables: their carrier is one too, so its flags are theirs.
    add_executable(${carrier} "${MELVORA_PCH_DIR}/carrier_main.cpp")
  else()
    add_library(${carrier} OBJECT "${MELVORA_PCH_DIR}/carrier.cpp")
    set_target_properties(${carrier} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  set_target_properties(${carrier} PROPERTIES AUTOMOC OFF AUTORCC OFF)
  target_link_libraries(${carrier} PRIVATE ${ARGN})
  # Named through the include path, so the generated wrapper holds no folder of this checkout and
  # a clone elsewhere compiles the same text.
  target_include_directories(${carrier} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_precompile_headers(${carrier} PRIVATE "<cmake/pch/${kind}.h>")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set_target_properties(${carrier} PROPERTIES CXX_COMPILER_LAUNCHER
      "${Python3_EXECUTABLE};${MELVORA_PCH_DIR}/compile_and_sum.py;${PROJECT_SOURCE_DIR};${CMAKE_BINARY_DIR};${MELVORA_CCACHE_LAUNCHER}")
  melvora_pch_flags(${carrier} ${kind})
endfunction()

function(melvora_pch_flags target kind)
  target_compile_definitions(${target} PRIVATE ${MELVORA_PCH_DEFS_${kind}})
  target_compile_options(${target} PRIVATE -Werror=invalid-pch)
endfunction()

# Qt Test defines the folders of each test on its compile line; the test header looks at them, so
# each program would need a precompiled header of its own, and their absolute paths keep the
# compiler cache from finding a test built in another clone. No test uses them: the tests find
# their data through MELVORA_SOURCE_DIR.
get_target_property(test_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER test_defs EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${test_defs}")

melvora_pch_carrier(backend Qt6::Core Qt6::Network)
melvora_pch_carrier(core Qt6::Core Qt6::Gui Qt6::Network Qt6::WebSockets QCoro6::Core)
melvora_pch_carrier(widgets Qt6::Core Qt6::Gui Qt6::Network Qt6::WebSockets QCoro6::Core Qt6::Widgets)
melvora_pch_carrier(tests Qt6::Core Qt6::Gui Qt6::Network Qt6::WebSockets QCoro6::Core Qt6::Widgets Qt6::Test)

# melvora_use_pch(<target> <kind>): the target reuses its kind's precompiled header.
function(melvora_use_pch target kind)
  target_precompile_headers(${target} REUSE_FROM mv_pch_${kind})
  melvora_pch_flags(${target} ${kind})
endfunction()

# The kind of a library: the back end and the clock see Qt Core and Network only; a library sees
# Widgets in its header only when it links them itself, so that nothing below the screens (the
# core, the platform layers) is built against widget declarations.
function(melvora_pch_kind_of folder libs out)
  if(folder MATCHES "^backend/" OR folder STREQUAL "app/core/clock")
    set(${out} backend PARENT_SCOPE)
  elseif("Qt6::Widgets" IN_LIST libs)
    set(${out} widgets PARENT_SCOPE)
  else()
    set(${out} core PARENT_SCOPE)
  endif()
endfunction()

# melvora_library(<name> SOURCES ... LIBS ... [PCH <kind>] [NO_UNITY])
# Sources of a folder compile in batches (a unity build) unless NO_UNITY says the folder's files
# cannot share one translation unit.
function(melvora_library name)
  cmake_parse_arguments(ARG "NO_UNITY" "PCH" "SOURCES;LIBS" ${ARGN})
  # A folder whose first sources have not landed yet still yields a linkable library.
  set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_unit.cpp")
  if(NOT EXISTS "${placeholder}")
    file(WRITE "${placeholder}" "// generated: keeps the library linkable\n")
  endif()
  add_library(${name} SHARED ${ARG_SOURCES} "${placeholder}")
  # The folder of each library, for the target-graph check of scripts/check_targets.py.
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY MELVORA_LIBRARY_FOLDERS "${name}=${folder}")
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/app" "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(ARG_PCH)
    set(kind ${ARG_PCH})
  else()
    melvora_pch_kind_of("${folder}" "${ARG_LIBS}" kind)
  endif()
  melvora_use_pch(${name} ${kind})
  if(NOT ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # In a batch each file reads as an included header, so GCC takes a coroutine frame that
    # holds a file-local type for a header's type with internal parts; it is not.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# melvora_lazy_module(<name> SOURCES ... LIBS ... OPENED_BY <library>)
# A module (platform/lazy_module.h): a library the program opens on first use instead of loading
# it at start. It links Qt and system libraries alone and leaves no symbol undefined, so that it
# can never pull in, nor bind to, a copy of our libraries of its own; the library that opens it
# waits for it to be built.
set(MELVORA_MODULE_DIR "${CMAKE_BINARY_DIR}/modules")
function(melvora_lazy_module name)
  cmake_parse_arguments(ARG "" "OPENED_BY" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${MELVORA_MODULE_DIR}" PREFIX "")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/app" "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(NOT MELVORA_SANITIZE)
    target_link_options(${name} PRIVATE "LINKER:-z,defs")
  endif()
  add_dependencies(${ARG_OPENED_BY} ${name})
endfunction()

# melvora_test(<name> SOURCES ... LIBS ... [BACKEND])
# BACKEND marks tests that start their own gateway on a fresh database of the private cluster
# that scripts/test.sh runs; they are skipped (exit 77) when no cluster is reachable.
function(melvora_test name)
  cmake_parse_arguments(ARG "BACKEND" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Every test program shares one precompiled header, which makes QTEST_MAIN start a
  # QApplication; each links Widgets for that, whatever it tests.
  target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets ${ARG_LIBS})
  melvora_use_pch(${name} tests)
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen" "MELVORA_SCREENS_DIR=${MELVORA_SCREENS_DIR}"
          "MELVORA_NO_LOG_TIMERS=1" "TZ=Asia/Ho_Chi_Minh" "LANG=C.UTF-8"
          "MELVORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "MELVORA_BINARY_DIR=${CMAKE_BINARY_DIR}"
          "MELVORA_TEST_TIME_FACTOR=${MELVORA_TEST_TIME_FACTOR}")
  if(MELVORA_SANITIZE)
    # The sanitizer's own allocator keeps freed blocks poisoned in quarantine and never reads
    # glibc's fill setting; the first report ends the program, so no later case runs on a
    # corrupted heap.
    list(APPEND env
         "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:detect_stack_use_after_return=1"
         "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  else()
    # Freed memory is filled, so code that reaches an object after its end crashes on
    # every run instead of passing by luck.
    list(APPEND env "MALLOC_PERTURB_=165")
  endif()
  math(EXPR limit "300 * ${MELVORA_TEST_TIME_FACTOR}")
  # Qt Test's own watchdog ends a test function after five minutes; it is a time limit like
  # ctest's and scales with it (the plain build keeps Qt's default).
  math(EXPR functionLimitMs "${limit} * 1000")
  list(APPEND env "QTEST_FUNCTION_TIMEOUT=${functionLimitMs}")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" SKIP_RETURN_CODE 77 TIMEOUT ${limit})
  if(ARG_BACKEND)
    set_tests_properties(${name} PROPERTIES LABELS backend)
  endif()
endfunction()

# melvora_program_objects(<program> <library>...): the program carries the object files of the
# named libraries and of every library of ours they reach, instead of loading them as shared
# objects, and links what those libraries link from outside. The application starts with one
# object of its own beside the system's: each shared object costs the loader a mapping and a
# symbol lookup across every loaded object for each of its relocations. Every process-wide static
# still exists once, as the program loads none of our shared libraries. Runs once every folder
# has been read, since the libraries are defined in folders read after the program's.
function(melvora_program_objects program)
  # A deferred call reads its arguments when it runs: the names go in as written now.
  list(JOIN ARGN " " libs)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\" CALL _melvora_link_program_objects ${program} ${libs})")
endfunction()

function(_melvora_link_program_objects program)
  get_property(folders GLOBAL PROPERTY MELVORA_LIBRARY_FOLDERS)
  set(ours)
  foreach(entry ${folders})
    string(REGEX REPLACE "=.*" "" lib "${entry}")
    list(APPEND ours ${lib})
  endforeach()
  set(pending ${ARGN})
  set(seen)
  set(outside)
  while(pending)
    list(POP_FRONT pending lib)
    if(lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(links ${lib} LINK_LIBRARIES)
    if(NOT links)
      set(links)
    endif()
    foreach(item ${links})
      if(item IN_LIST ours)
        list(APPEND pending ${item})
      elseif(NOT item IN_LIST outside)
        list(APPEND outside ${item})
      endif()
    endforeach()
  endwhile()
  foreach(lib ${seen})
    if(NOT lib IN_LIST ours)
      message(FATAL_ERROR "${program}: ${lib} is not one of our libraries")
    endif()
    target_sources(${program} PRIVATE $<TARGET_OBJECTS:${lib}>)
    add_dependencies(${program} ${lib})
  endforeach()
  # The packages' imported targets were found in the libraries' folders; they are found here too,
  # where the program's link line is read.
  foreach(item ${outside})
    if(TARGET ${item})
      continue()
    elseif(item MATCHES "^Qt6::(.+)$")
      find_package(Qt6 REQUIRED COMPONENTS ${CMAKE_MATCH_1})
    endif()
  endforeach()
  target_include_directories(${program} PRIVATE "${PROJECT_SOURCE_DIR}/app" "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${program} PRIVATE ${outside})
endfunction()
