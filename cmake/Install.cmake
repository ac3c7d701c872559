# What `cmake --install` puts where.
#
# Per user by default: the prefix is ~/.local (the tools and the Standalone
# apps go to ~/.local/bin) and the plug-in bundles go where hosts look for one
# user's plug-ins, ~/.vst3 and ~/.lv2. No root needed. Any prefix HOME/.local
# installs for the user whose home is HOME in the same way.
#
# Any other prefix installs for everyone: PREFIX/bin, PREFIX/lib/vst3 and
# PREFIX/lib/lv2, e.g. `cmake --install build/release --prefix /usr` (as root),
# or the Debian package, which installs into /usr. The folders follow the
# prefix in force when installing, so one build serves both.

if (CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set (CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH
         "Where to install: ~/.local for the current user (default), /usr or /usr/local for everyone" FORCE)
endif()

# Decided when installing, from the prefix then in force.
install (CODE "set (NDIR_STRIP \"${CMAKE_STRIP}\")")
install (CODE [[
    string (REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
    get_filename_component (prefixName "${prefix}" NAME)
    get_filename_component (home "${prefix}" DIRECTORY)

    if (prefixName STREQUAL ".local")
        set (NDIR_VST3_FOLDER "${home}/.vst3")
        set (NDIR_LV2_FOLDER "${home}/.lv2")
    else()
        set (NDIR_VST3_FOLDER "${prefix}/lib/vst3")
        set (NDIR_LV2_FOLDER "${prefix}/lib/lv2")
    endif()

    # Copies a plug-in bundle into `folder` and strips its binaries when asked
    # (cmake --install --strip; the Debian package does).
    function (ndir_install_bundle bundle folder)
        file (INSTALL DESTINATION "${folder}" TYPE DIRECTORY USE_SOURCE_PERMISSIONS FILES "${bundle}")
        get_filename_component (name "${bundle}" NAME)

        if (CMAKE_INSTALL_DO_STRIP)
            file (GLOB_RECURSE binaries "$ENV{DESTDIR}${folder}/${name}/*.so")

            foreach (binary IN LISTS binaries)
                execute_process (COMMAND "${NDIR_STRIP}" --strip-unneeded "${binary}" COMMAND_ERROR_IS_FATAL ANY)
            endforeach()
        endif()

        # What was installed goes into install_manifest.txt.
        set (CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
    endfunction()
]])

# ndir_install_plugin (target COMMENT text)
# A plug-in of this project in every format built: its VST3 and LV2 bundles,
# and its Standalone app with a desktop entry.
function (ndir_install_plugin target)
    cmake_parse_arguments (arg "" "COMMENT" "" ${ARGN})

    foreach (format VST3 LV2)
        if (TARGET ${target}_${format})
            install (CODE "ndir_install_bundle (\"$<GENEX_EVAL:$<TARGET_PROPERTY:${target}_${format},JUCE_PLUGIN_ARTEFACT_FILE>>\" \"\${NDIR_${format}_FOLDER}\")")
        endif()
    endforeach()

    if (TARGET ${target}_Standalone)
        install (TARGETS ${target}_Standalone RUNTIME DESTINATION bin)

        set (NAME ${target})
        set (COMMENT "${arg_COMMENT}")
        configure_file ("${PROJECT_SOURCE_DIR}/packaging/plugin.desktop.in" "${PROJECT_BINARY_DIR}/packaging/${target}.desktop" @ONLY)
        install (FILES "${PROJECT_BINARY_DIR}/packaging/${target}.desktop" DESTINATION share/applications)
    endif()
endfunction()

install (FILES README.md LICENSE THIRD_PARTY.md DESTINATION share/doc/ndireceiver)
install (FILES runtime/README.md DESTINATION share/doc/ndireceiver RENAME runtime.md)
install (FILES resources/icon.png DESTINATION share/pixmaps RENAME ndireceiver.png)
