# What the Windows build adds: the static libcurl (with OpenSSL) and libxml2 from the prefixes that
# scripts/windows/build-libraries.sh builds, linked with everything pkg-config --static lists, and
# the version resource of each program.
find_package(PkgConfig REQUIRED)
set(OPENSSL_USE_STATIC_LIBS TRUE)

# An imported target NAME from pkg-config's --static flags of MODULE.
function(kelmora_static_pkg_target name module)
  pkg_check_modules(_kelmora_pc REQUIRED QUIET ${module})
  add_library(${name} INTERFACE IMPORTED)
  target_include_directories(${name} SYSTEM INTERFACE ${_kelmora_pc_STATIC_INCLUDE_DIRS})
  target_compile_options(${name} INTERFACE ${_kelmora_pc_STATIC_CFLAGS_OTHER})
  # -L and -l in their order, after the objects that need them.
  target_link_libraries(${name} INTERFACE ${_kelmora_pc_STATIC_LDFLAGS})
endfunction()

kelmora_static_pkg_target(CURL::libcurl libcurl)
kelmora_static_pkg_target(LibXml2::LibXml2 libxml-2.0)
# libxml2's .pc file does not say that the library is static.
target_compile_definitions(LibXml2::LibXml2 INTERFACE LIBXML_STATIC)

# FileVersion, ProductName, the icon at every size and the application manifest for TARGET, from
# resources/version.rc.in and packaging/windows/kelmora.manifest.in.
function(kelmora_windows_resources target description)
  set(KELMORA_RC_NAME "${target}")
  set(KELMORA_RC_DESCRIPTION "${description}")
  set(KELMORA_RC_FILENAME "${target}.exe")
  set(KELMORA_RC_ICON "${PROJECT_SOURCE_DIR}/resources/kelmora.ico")
  set(KELMORA_RC_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/kelmora.manifest.in"
                 "${KELMORA_RC_MANIFEST}" @ONLY)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/resources/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  # windres does not track the files that the script names.
  set_source_files_properties("${rc}" PROPERTIES
                              OBJECT_DEPENDS "${KELMORA_RC_ICON};${KELMORA_RC_MANIFEST}")
endfunction()
