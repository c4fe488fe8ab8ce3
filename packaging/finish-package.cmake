# Run by CPack between installing into its staging tree and packing the .deb: what dh_strip,
# dh_installchangelogs and dh_compress do for a Debian package.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

# The symbols and the sections that nothing reads at run time (the compilers' .comment).
file(GLOB programs "${root}/usr/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_KELMORA_STRIP}" --remove-section=.comment
                          --remove-section=.note "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# A native package's Debian changelog is changelog.gz.
set(doc "${root}/usr/share/doc/kelmora")
file(COPY "${CPACK_KELMORA_CHANGELOG}" DESTINATION "${doc}")

# No name and no time stamp in the gzip header, so that the same files give the same package.
file(GLOB_RECURSE pages "${root}/usr/share/man/*.[1-9]")
foreach(file IN LISTS pages ITEMS "${doc}/changelog")
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# What dh_fixperms does: every folder and program 0755, every other file 0644, whatever modes the
# source tree and the umask gave them.
file(CHMOD_RECURSE "${root}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                           WORLD_READ WORLD_EXECUTE)
file(CHMOD ${programs}
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                 WORLD_EXECUTE)
