# Installs the build into a fresh prefix and checks that the application, the
# licence and the recordings' credits arrive, the two texts unchanged.
#
#   cmake -D BUILD_DIR=... -D PREFIX=... -D SOURCE_DIR=... -D APP_NAME=...
#         -D BIN_DIR=... -D DOC_DIR=... -P CheckInstall.cmake

foreach (name BUILD_DIR PREFIX SOURCE_DIR APP_NAME BIN_DIR DOC_DIR)
    if (NOT DEFINED ${name})
        message (FATAL_ERROR "CheckInstall: ${name} is not set")
    endif()
endforeach()

file (REMOVE_RECURSE "${PREFIX}")

execute_process (COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                 RESULT_VARIABLE result
                 OUTPUT_VARIABLE output
                 ERROR_VARIABLE output)

if (NOT result EQUAL 0)
    message (FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set (app "${PREFIX}/${BIN_DIR}/${APP_NAME}")

if (NOT EXISTS "${app}" OR IS_DIRECTORY "${app}")
    message (FATAL_ERROR "the application is not installed at ${app}:\n${output}")
endif()

# The installed program is the built one, not an empty stand-in.
file (SIZE "${app}" appSize)

if (appSize LESS 1000000)
    message (FATAL_ERROR "${app} has only ${appSize} bytes")
endif()

foreach (text LICENSE resources/CREDITS.md)
    get_filename_component (leaf "${text}" NAME)
    set (installed "${PREFIX}/${DOC_DIR}/${leaf}")

    if (NOT EXISTS "${installed}")
        message (FATAL_ERROR "${leaf} is not installed at ${installed}:\n${output}")
    endif()

    file (SHA256 "${installed}" got)
    file (SHA256 "${SOURCE_DIR}/${text}" want)

    if (NOT got STREQUAL want)
        message (FATAL_ERROR "${installed} differs from ${SOURCE_DIR}/${text}")
    endif()
endforeach()

file (REMOVE_RECURSE "${PREFIX}")
message (STATUS "installed ${APP_NAME}, LICENSE and CREDITS.md")
