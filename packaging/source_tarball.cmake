# Writes the source tarball: the files git tracks, as committed at HEAD,
# in one folder NAME.
#	cmake -DSOURCE_DIR=DIR -DNAME=vzlister-VERSION -DOUTPUT=FILE.tar.gz \
#	    -P source_tarball.cmake
find_program(GIT_PROGRAM git)
if(NOT GIT_PROGRAM)
  message(FATAL_ERROR "the source tarball is made by git archive: git not found")
endif()
# The sources are the checkout itself, not a folder in another one (an
# unpacked tarball, say).
execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --show-toplevel
  OUTPUT_VARIABLE checkout OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
get_filename_component(checkout "${checkout}" REALPATH)
get_filename_component(sources "${SOURCE_DIR}" REALPATH)
if(NOT checkout STREQUAL sources)
  message(FATAL_ERROR "${SOURCE_DIR} is not a git checkout: the source tarball holds the files git tracks")
endif()
execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} status --porcelain
  --untracked-files=no OUTPUT_VARIABLE changed)
if(changed)
  message(WARNING "the source tarball holds HEAD, without these changes:\n${changed}")
endif()
execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} archive --format=tar.gz
  --prefix=${NAME}/ --output=${OUTPUT} HEAD
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "git archive: ${failed}")
endif()
message(STATUS "source tarball: ${OUTPUT}")
