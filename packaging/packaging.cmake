# Where cmake --install puts the files, and the packages CPack makes of
# them. VZLISTER_PACKAGE picks the layout:
#   (empty)  a plain install: bin/TOOL and share/man/man1/TOOL.1
#   deb      the Debian package's: the man pages gzip-compressed, and the
#            copyright file and the README in share/doc/vzlister
#   zip      the Windows zip's: one folder with TOOL.exe and TOOL.txt, the
#            man page as plain text, beside README.txt and LICENSE.txt, the
#            text with CR LF line ends
# make package and make package-windows configure Release builds of their
# own with deb and zip.
set(VZLISTER_PACKAGE "" CACHE STRING
  "Lay the install out as a package holds it: deb, zip, or empty for a plain install")
set_property(CACHE VZLISTER_PACKAGE PROPERTY STRINGS "" deb zip)

set(man_pages)
foreach(tool ${VZ_TOOLS})
  list(APPEND man_pages ${PROJECT_BINARY_DIR}/man/${tool}.1)
endforeach()

# The packages' text is made at configure time, as the man pages are, and
# remade when its sources change.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md)

if(VZLISTER_PACKAGE STREQUAL "")
  install(TARGETS ${VZ_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  return()
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The vzlister authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "list, unpack and pack the BASIC programs in VZ program files")
# One paragraph, its lines short enough for a package manager's screen.
set(CPACK_PACKAGE_DESCRIPTION "\
vzlister prints the BASIC program held in a VZ program file, a 24-byte
header and the tokenized program as the machine keeps it in memory, as a
readable listing, and notes link words that disagree with the layout and
data after the end marker. vzunpack writes the exact listing, plain text
that keeps every byte, and vzpack turns either listing, edited or typed
in, back into a VZ program file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Folders as every user may enter them, whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
  OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(VZLISTER_PACKAGE STREQUAL "deb")
  set(VZLISTER_MAINTAINER "The vzlister authors <vzlister@example.org>"
    CACHE STRING "The Debian package's maintainer: name <address>")

  # The copyright file in the machine-readable format, from LICENSE: its
  # copyright line gives the holder, the terms after it the licence text,
  # each line indented and a blank line written as " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the terms")
  endif()
  set(copyright_holder "${CMAKE_MATCH_1}")
  string(REPLACE "\n\n" "\n.\n" licence_terms "${CMAKE_MATCH_2}")
  string(REPLACE "\n" "\n " licence_terms " ${licence_terms}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in copyright @ONLY)

  # A one-entry changelog for this version, dated when configured (or at
  # SOURCE_DATE_EPOCH); the changes themselves are in the project's history.
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in changelog @ONLY)

  # The man pages and the changelog gzip-compressed as Debian has them:
  # best compression and no name or time stamp inside, so that one text
  # always gives the same bytes.
  find_program(GZIP_PROGRAM gzip)
  if(NOT GZIP_PROGRAM)
    message(FATAL_ERROR "the Debian package's man pages are compressed with gzip")
  endif()
  foreach(text ${man_pages} ${PROJECT_BINARY_DIR}/changelog)
    execute_process(COMMAND ${GZIP_PROGRAM} -9nkf ${text}
      RESULT_VARIABLE gzip_failed)
    if(gzip_failed)
      message(FATAL_ERROR "gzip ${text}: ${gzip_failed}")
    endif()
  endforeach()
  list(TRANSFORM man_pages APPEND .gz)

  # Hardened as Debian builds its own packages: checked buffer sizes in the
  # C library calls (which need the optimizer), and the relocations
  # resolved at start and then made read-only.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    foreach(target vzcore ${VZ_TOOLS})
      target_compile_definitions(${target} PRIVATE
        $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endforeach()
    foreach(tool ${VZ_TOOLS})
      target_link_options(${tool} PRIVATE LINKER:-z,relro,-z,now)
    endforeach()
  endif()

  install(TARGETS ${VZ_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/copyright
    ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VZLISTER_MAINTAINER})
elseif(VZLISTER_PACKAGE STREQUAL "zip")
  find_program(GROFF_PROGRAM groff)
  if(NOT GROFF_PROGRAM)
    message(FATAL_ERROR "the zip's man pages are turned into text with groff")
  endif()
  # Text files as Windows editors expect them: CR LF line ends.
  function(write_crlf name text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/${name} "${text}")
  endfunction()
  file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
  write_crlf(README.txt "${readme}")
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  write_crlf(LICENSE.txt "${licence}")
  set(text_files ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt)
  foreach(tool ${VZ_TOOLS})
    # Plain ASCII: no escape sequences and no overstriking for bold or
    # underline.
    execute_process(COMMAND ${GROFF_PROGRAM} -mdoc -Tascii -P-cbou
      ${PROJECT_BINARY_DIR}/man/${tool}.1
      OUTPUT_VARIABLE page RESULT_VARIABLE groff_failed)
    if(groff_failed)
      message(FATAL_ERROR "groff man/${tool}.1: ${groff_failed}")
    endif()
    write_crlf(${tool}.txt "${page}")
    list(APPEND text_files ${PROJECT_BINARY_DIR}/${tool}.txt)
  endforeach()

  install(TARGETS ${VZ_TOOLS} RUNTIME DESTINATION .)
  install(FILES ${text_files} DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  message(FATAL_ERROR "VZLISTER_PACKAGE is deb, zip or empty, not '${VZLISTER_PACKAGE}'")
endif()

include(CPack)

# make package's source tarball, beside the Debian package.
add_custom_target(source_tarball
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DNAME=${PROJECT_NAME}-${PROJECT_VERSION}
    -DOUTPUT=${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz
    -P ${CMAKE_CURRENT_LIST_DIR}/source_tarball.cmake
  VERBATIM)
