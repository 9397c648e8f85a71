# The one time stamp that a package's files carry, so that two builds of one
# commit give the same bytes wherever and whenever they run: SOURCE_DATE_EPOCH
# when the environment sets it; else the commit time of the checkout being
# built; else, in a tree without git (a source tarball), the date of the
# newest entry of packaging/deb/changelog, which a release updates.
function(vobrel_source_date_epoch source_dir out)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
        return()
    endif()
    find_program(VOBREL_GIT git)
    if(VOBREL_GIT)
        # Only a checkout of this tree counts, not a repository around it.
        # safe.directory: another user's checkout has the same commit.
        execute_process(COMMAND ${VOBREL_GIT} -c safe.directory=* -C ${source_dir}
                rev-parse --show-toplevel
            OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
        if(rc EQUAL 0)
            file(REAL_PATH "${top}" top)
            file(REAL_PATH "${source_dir}" source_real)
        endif()
        if(rc EQUAL 0 AND top STREQUAL source_real)
            execute_process(COMMAND ${VOBREL_GIT} -c safe.directory=* -C ${source_dir}
                    log -1 --format=%ct
                OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc
                ERROR_QUIET)
            if(rc EQUAL 0 AND epoch MATCHES "^[0-9]+$")
                set(${out} "${epoch}" PARENT_SCOPE)
                return()
            endif()
        endif()
    endif()
    # The trailer line of the newest entry: " -- NAME <MAIL>  DATE" (RFC 5322).
    file(STRINGS ${source_dir}/packaging/deb/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
    if(NOT trailer MATCHES "^ -- .*>  (.+)$")
        message(FATAL_ERROR "packaging/deb/changelog: no trailer line with a date")
    endif()
    execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%s
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(${out} "${epoch}" PARENT_SCOPE)
endfunction()
