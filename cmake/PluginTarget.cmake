# ndir_add_plugin (target
#                  CODE code LV2URI uri ENTRY source COMMENT text
#                  [VST3_CATEGORIES category...])
#
# One plug-in of this project in every format we build, on the core library:
# `ENTRY` is the source that defines its createPluginFilter(), compiled into
# this plug-in alone. Its name is the target's. Its code and LV2 URI identify
# it in saved host projects: they must never change once released. `COMMENT`
# describes its Standalone app to the desktop.

set (NDIR_PLUGIN_FORMATS VST3 LV2)

# The Standalone apps are for users; no test runs them, so a sanitizer build,
# made for the tests only, does not spend time on them.
if (NOT NDIR_SANITIZE)
    list (APPEND NDIR_PLUGIN_FORMATS Standalone)
endif()

if (APPLE)
    list (APPEND NDIR_PLUGIN_FORMATS AU)
endif()

function (ndir_add_plugin target)
    cmake_parse_arguments (arg "" "CODE;LV2URI;ENTRY;COMMENT" "VST3_CATEGORIES" ${ARGN})

    juce_add_plugin (${target}
        PRODUCT_NAME                "${target}"
        PLUGIN_NAME                 "${target}"
        VERSION                     "${PROJECT_VERSION}"
        COMPANY_NAME                "NDIReceiver Project"
        COMPANY_WEBSITE             "https://ndireceiver.example"
        COMPANY_EMAIL               "support@ndireceiver.example"
        PLUGIN_MANUFACTURER_CODE    Ndrp
        PLUGIN_CODE                 ${arg_CODE}
        FORMATS                     ${NDIR_PLUGIN_FORMATS}
        AU_EXPORT_PREFIX            ${target}AU
        AU_MAIN_TYPE                kAudioUnitType_Effect
        VST3_CATEGORIES             ${arg_VST3_CATEGORIES}
        LV2URI                      "${arg_LV2URI}"
        IS_SYNTH                    FALSE
        NEEDS_MIDI_INPUT            FALSE
        NEEDS_MIDI_OUTPUT           FALSE
        IS_MIDI_EFFECT              FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        COPY_PLUGIN_AFTER_BUILD     FALSE)

    # Debian's LV2 wrapper ignores the LV2URI argument above. There never was a
    # VST2 version to replace (and Debian ships no VST2 headers).
    target_compile_definitions (${target} PUBLIC
        JucePlugin_LV2URI="${arg_LV2URI}"
        JUCE_VST3_CAN_REPLACE_VST2=0)

    # The target also compiles a file of JUCE's: the warnings go to ours only.
    target_sources (${target} PRIVATE "${arg_ENTRY}")
    set_source_files_properties ("${arg_ENTRY}" TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${NDIR_WARNING_FLAGS}")
    target_link_libraries (${target} PRIVATE NDIReceiverCore)

    # A plug-in module exports only its entry points. Everything linked in
    # statically (JUCE, our code, the NDI runtime) stays inside, so that two
    # of our modules in one host, a VST3 and an LV2 or the sender and the
    # receiver say, never bind to each other's runtime.
    foreach (format VST3 LV2)
        target_link_options (${target}_${format} PRIVATE -Wl,--exclude-libs,ALL)
    endforeach()

    ndir_install_plugin (${target} COMMENT "${arg_COMMENT}")
endfunction()

ndir_add_plugin (NDIReceiver
    CODE            Ndrx
    LV2URI          "https://ndireceiver.example/plugins/NDIReceiver"
    ENTRY           "${PROJECT_SOURCE_DIR}/plugin/PluginEntry.cpp"
    VST3_CATEGORIES Fx Network
    COMMENT         "Plays an NDI source's audio, each channel on the output you route it to")

ndir_add_plugin (NDISender
    CODE            Ndsx
    LV2URI          "https://ndireceiver.example/plugins/NDISender"
    ENTRY           "${PROJECT_SOURCE_DIR}/sender/SenderEntry.cpp"
    VST3_CATEGORIES Fx Network
    COMMENT         "Publishes a track's audio as an NDI source on the network")
