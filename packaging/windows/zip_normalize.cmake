# Run by cpack once it has written the zip (CPACK_POST_BUILD_SCRIPTS, the zip
# in CPACK_PACKAGE_FILES), before it moves the zip into place and writes its
# checksum. The zip records each file's owner as the builder's user and
# group ids, which differ from user to user: strip-nondeterminism, Debian's
# tool for this, sets them to 0. Left to itself it would set every time to
# 1980: it is given SOURCE_DATE_EPOCH, which cpack has set.
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
    execute_process(
        COMMAND ${VOBREL_STRIP_NONDETERMINISM} --type zip --timestamp $ENV{SOURCE_DATE_EPOCH} ${zip}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
