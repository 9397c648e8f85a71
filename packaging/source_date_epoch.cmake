# The one time stamp that a package's files carry, so that two builds of one
# commit give the same bytes wherever and whenever they run, from a checkout
# or a tree without git alike: SOURCE_DATE_EPOCH when the environment sets
# it; else, as dpkg-buildpackage does, the date of the newest entry of
# packaging/deb/changelog, which a release updates. (Not the commit's time:
# git is on some build machines and not on others.)
function(vobrel_source_date_epoch source_dir out)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
        return()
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
