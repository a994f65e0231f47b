# One static library per source folder, built from every .cpp in it.
set(DRAVIX_ALL_FOLDERS platform math objects engine dyna_system GLCanvas shape utils app)
# A developer build may limit itself to some folders: -DDRAVIX_FOLDERS="platform;math".
set(DRAVIX_FOLDERS "${DRAVIX_ALL_FOLDERS}" CACHE STRING "Source folders to build")
set(DRAVIX_LIBS "")
# Precompiled common headers: one for the folder libraries (and the benchmarks), one
# for the test programs, each compiled once and reused by every target of its kind.
option(DRAVIX_PCH "Precompile the common headers" ON)
# Options of the folder libraries, and of the benchmarks that share their precompiled header
# (clang refuses a header compiled with other features).
set(DRAVIX_CORE_OPTIONS "")
if(DRAVIX_FUZZ)
  # The fuzzer's coverage, for the fuzz targets that link the core (tests/fuzz).
  list(APPEND DRAVIX_CORE_OPTIONS -fsanitize=fuzzer-no-link)
endif()

# dravix_use_pch(target header): the first target of a header compiles it, the
# others reuse that one (their flags are the same).
function(dravix_use_pch target header)
  if(NOT DRAVIX_PCH)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${header}" _key)
  get_property(_owner GLOBAL PROPERTY DRAVIX_PCH_${_key})
  if(_owner)
    target_precompile_headers(${target} REUSE_FROM ${_owner})
  else()
    target_precompile_headers(${target} PRIVATE ${header})
    set_property(GLOBAL PROPERTY DRAVIX_PCH_${_key} ${target})
  endif()
endfunction()

function(dravix_folder_library folder)
  # "app" is the top of src/: the application object, main window and property panels.
  if(folder STREQUAL "app")
    file(GLOB _src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
    list(FILTER _src EXCLUDE REGEX "/main\\.cpp$")
  else()
    file(GLOB _src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  endif()
  set(_name dravix_${folder})
  if(_src)
    add_library(${_name} STATIC ${_src})
    target_include_directories(${_name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${_name} PUBLIC dravix_deps PRIVATE dravix_warnings)
    dravix_use_pch(${_name} ${PROJECT_SOURCE_DIR}/src/precompiled.h)
    target_compile_options(${_name} PRIVATE ${DRAVIX_CORE_OPTIONS})
  else()
    add_library(${_name} INTERFACE)
    target_include_directories(${_name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${_name} INTERFACE dravix_deps)
  endif()
  set(DRAVIX_LIBS ${DRAVIX_LIBS} ${_name} PARENT_SCOPE)
endfunction()

# Folders use each other (the drawable side and the object model do), so the
# executables link all folder libraries as one group the linker rescans.
function(dravix_link_folders)
  set(_static "")
  foreach(_lib ${DRAVIX_LIBS})
    get_target_property(_type ${_lib} TYPE)
    if(_type STREQUAL "STATIC_LIBRARY")
      list(APPEND _static ${_lib})
    endif()
  endforeach()
  list(JOIN _static "," _joined)
  set(DRAVIX_LINK "$<LINK_GROUP:RESCAN,${_joined}>" dravix_deps PARENT_SCOPE)
endfunction()
