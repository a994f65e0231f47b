# One static library per source folder, built from every .cpp in it.
# Folders may use each other (the drawable side and the object model do),
# so every folder library links the whole set; CMake repeats static libraries
# of a dependency cycle on the link line.
set(DRAVIX_ALL_FOLDERS platform math objects engine dyna_system GLCanvas shape utils app)
# A developer build may limit itself to some folders: -DDRAVIX_FOLDERS="platform;math".
set(DRAVIX_FOLDERS "${DRAVIX_ALL_FOLDERS}" CACHE STRING "Source folders to build")
set(DRAVIX_LIBS "")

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
    set_target_properties(${_name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
  else()
    add_library(${_name} INTERFACE)
    target_include_directories(${_name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${_name} INTERFACE dravix_deps)
  endif()
  set(DRAVIX_LIBS ${DRAVIX_LIBS} ${_name} PARENT_SCOPE)
endfunction()

# Links every folder library into each static one (the cycle is resolved by CMake).
function(dravix_link_folders)
  foreach(_lib ${DRAVIX_LIBS})
    get_target_property(_type ${_lib} TYPE)
    if(_type STREQUAL "STATIC_LIBRARY")
      foreach(_other ${DRAVIX_LIBS})
        if(NOT _other STREQUAL _lib)
          target_link_libraries(${_lib} PUBLIC ${_other})
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()
