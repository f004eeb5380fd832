# One static library per source folder; tests are Qt Test executables run by CTest on the
# offscreen platform, each leaving its screenshots under build/screens.
set(MELVORA_SCREENS_DIR "${CMAKE_BINARY_DIR}/screens")
file(MAKE_DIRECTORY "${MELVORA_SCREENS_DIR}")

function(melvora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  # A folder whose first sources have not landed yet still yields a linkable library.
  set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_unit.cpp")
  if(NOT EXISTS "${placeholder}")
    file(WRITE "${placeholder}" "// generated: keeps the library linkable\n")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES} "${placeholder}")
  # The folder of each library, for the target-graph check of scripts/check_targets.py.
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY MELVORA_LIBRARY_FOLDERS "${name}=${folder}")
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/app" "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# melvora_test(<name> SOURCES ... LIBS ... [BACKEND])
# BACKEND marks tests that start their own gateway on a fresh database of the private cluster
# that scripts/test.sh runs; they are skipped (exit 77) when no cluster is reachable.
function(melvora_test name)
  cmake_parse_arguments(ARG "BACKEND" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen" "MELVORA_SCREENS_DIR=${MELVORA_SCREENS_DIR}"
          "MELVORA_NO_LOG_TIMERS=1" "TZ=Asia/Ho_Chi_Minh" "LANG=C.UTF-8"
          "MELVORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "MELVORA_BINARY_DIR=${CMAKE_BINARY_DIR}")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" SKIP_RETURN_CODE 77 TIMEOUT 300)
  if(ARG_BACKEND)
    set_tests_properties(${name} PROPERTIES LABELS backend)
  endif()
endfunction()
