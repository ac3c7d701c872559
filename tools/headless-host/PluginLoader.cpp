/*
 * Finds a plug-in's bundle and loads it through JUCE's VST3 or LV2 hosting format, then confirms
 * from /proc/self/maps that the shared object the process mapped lies inside that bundle.
 * findBundle takes a path, or a name it looks for in searchFolders; load reads the bundle's
 * plug-in types (an LV2 bundle's by the URI lv2Uri reads from manifest.ttl), creates an instance
 * and checks it with loadedBinaryInside; setChannels then sizes the main buses. The format objects
 * are made on first use and kept in the loader, which is why it must outlive the instances it
 * creates.
 */
#include "PluginLoader.h"

#include <cstdlib>
#include <memory>

#include <limits.h>
#include <stdlib.h>

namespace
{
    const char* extensionOf (HostOptions::Format format)
    {
        return format == HostOptions::Format::lv2 ? ".lv2" : ".vst3";
    }

    juce::String formatName (HostOptions::Format format)
    {
        return format == HostOptions::Format::lv2 ? "LV2" : "VST3";
    }

    // The format follows from the extension alone; any other extension gives none.
    std::optional<HostOptions::Format> formatOfBundle (const juce::File& bundle)
    {
        if (bundle.hasFileExtension ("vst3"))
            return HostOptions::Format::vst3;

        if (bundle.hasFileExtension ("lv2"))
            return HostOptions::Format::lv2;

        return {};
    }

    /** The binary file names /proc/self/maps lists, with their paths. */
    juce::StringArray mappedFiles()
    {
        juce::StringArray paths;

        // A maps line ends with the mapped file's path after columns that hold no "/", so the text
        // from the first "/" is the path; anonymous mappings have no " /" and are skipped, and a
        // library mapped in several segments is listed once.
        for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/maps").loadFileAsString()))
        {
            const auto path = line.fromFirstOccurrenceOf ("/", true, false);

            if (line.contains (" /") && ! paths.contains (path))
                paths.add (path);
        }

        return paths;
    }

    /** The absolute path with every symbolic link resolved, as /proc/self/maps shows it. */
    juce::String realPath (const juce::File& file)
    {
        // realpath with a null buffer allocates its result, freed by the unique_ptr; when it
        // fails, as for a missing file, the unresolved path is used. Resolving matters because
        // maps shows resolved paths, so a bundle reached through a symbolic link would otherwise
        // never match.
        std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (file.getFullPathName().toRawUTF8(), nullptr), &std::free);
        return resolved != nullptr ? juce::String (juce::CharPointer_UTF8 (resolved.get())) : file.getFullPathName();
    }
}

PluginLoader::PluginLoader() = default;
PluginLoader::~PluginLoader() = default;

juce::Array<juce::File> PluginLoader::searchFolders (HostOptions::Format format)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    juce::Array<juce::File> folders;

    const auto variable = format == HostOptions::Format::lv2 ? "LV2_PATH" : "VST3_PATH";

    // The variable's colon-separated absolute entries come first, relative ones are dropped, then
    // the fixed folders follow: VST3_PATH="/opt/vst3:plugins" gives /opt/vst3, ~/.vst3,
    // /usr/lib/vst3, /usr/local/lib/vst3.
    for (const auto& entry : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable (variable, {}), ":", ""))
        if (juce::File::isAbsolutePath (entry))
            folders.add (juce::File (entry));

    const auto folderName = format == HostOptions::Format::lv2 ? "lv2" : "vst3";
    folders.add (home.getChildFile (juce::String (".") + folderName));
    folders.add (juce::File ("/usr/lib").getChildFile (folderName));
    folders.add (juce::File ("/usr/local/lib").getChildFile (folderName));
    return folders;
}

juce::File PluginLoader::findBundle (const juce::String& pluginOrName, std::optional<HostOptions::Format> format,
                                     juce::String& error)
{
    const auto asPath = juce::File::getCurrentWorkingDirectory().getChildFile (pluginOrName);
    // A "/" or a .vst3 or .lv2 extension makes the argument a path, resolved against the working
    // folder: "Foo.vst3" is a bundle there, "Foo" is a name to search for.
    const auto looksLikePath = pluginOrName.containsChar ('/') || formatOfBundle (asPath).has_value();

    if (looksLikePath)
    {
        const auto bundleFormat = formatOfBundle (asPath);

        if (! asPath.exists())
            error = "no plug-in bundle at " + asPath.getFullPathName();
        else if (! bundleFormat.has_value())
            error = asPath.getFullPathName() + " is neither a .vst3 nor a .lv2 bundle";
        else if (format.has_value() && *format != *bundleFormat)
            error = asPath.getFullPathName() + (*bundleFormat == HostOptions::Format::lv2 ? " is an " : " is a ")
                  + formatName (*bundleFormat) + " bundle, not " + formatName (*format);
        else
            return asPath;

        return {};
    }

    // A name given without a format is looked for only as a VST3 bundle.
    const auto wanted = format.value_or (HostOptions::Format::vst3);
    juce::StringArray looked;

    for (const auto& folder : searchFolders (wanted))
    {
        // The first folder in search order holding a directory of that name wins.
        const auto bundle = folder.getChildFile (pluginOrName + extensionOf (wanted));

        if (bundle.isDirectory())
            return bundle;

        looked.add (folder.getFullPathName());
    }

    error = "no " + formatName (wanted) + " plug-in named \"" + pluginOrName + "\" in " + looked.joinIntoString (", ");
    return {};
}

juce::String PluginLoader::lv2Uri (const juce::File& bundle)
{
    // The manifest names the plug-in as "<URI> a lv2:Plugin".
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    // Only the first declaration counts; the URI is the last "<...>" before it, so "<urn:a:b> a
    // lv2:Plugin" gives "urn:a:b".
    const auto declaration = manifest.indexOf ("a lv2:Plugin");

    if (declaration < 0)
        return {};

    const auto before = manifest.substring (0, declaration);
    const auto open = before.lastIndexOfChar ('<');
    const auto close = before.lastIndexOfChar ('>');

    return open >= 0 && close > open ? before.substring (open + 1, close) : juce::String();
}

juce::String PluginLoader::loadedBinaryInside (const juce::File& bundle)
{
    // The trailing "/" keeps a sibling such as /x/Foo.vst3.bak from matching the bundle
    // /x/Foo.vst3.
    const auto folder = realPath (bundle) + "/";

    for (const auto& path : mappedFiles())
        if (path.startsWith (folder) && path.endsWith (".so"))
            return path;

    return {};
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::load (const juce::File& bundle, double sampleRate,
                                                                int blockSize, juce::String& error)
{
    // A bundle whose extension is neither is handled as VST3.
    const auto format = formatOfBundle (bundle).value_or (HostOptions::Format::vst3);
    juce::OwnedArray<juce::PluginDescription> types;
    juce::AudioPluginFormat* pluginFormat = nullptr;

    if (format == HostOptions::Format::vst3)
    {
        if (vst3 == nullptr)
            vst3 = std::make_unique<juce::VST3PluginFormat>();

        pluginFormat = vst3.get();
        vst3->findAllTypesForFile (types, bundle.getFullPathName());
    }
    else
    {
        const auto uri = lv2Uri (bundle);

        if (uri.isEmpty())
        {
            error = bundle.getFullPathName() + " has no manifest.ttl declaring an LV2 plug-in";
            return {};
        }

        if (lv2 == nullptr)
            lv2 = std::make_unique<juce::LV2PluginFormat>();

        pluginFormat = lv2.get();
        // The LV2 format has to scan the bundle's parent folder, not recursively, before it can
        // find the plug-in by its URI.
        lv2->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
        lv2->findAllTypesForFile (types, uri);
    }

    if (types.isEmpty())
    {
        error = "no " + formatName (format) + " plug-in could be read from " + bundle.getFullPathName();
        return {};
    }

    // Only the first type the bundle declares is instantiated; JUCE writes its own reason into
    // error on failure.
    auto instance = pluginFormat->createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        error = "the plug-in in " + bundle.getFullPathName() + " failed to load"
              + (error.isNotEmpty() ? ": " + error : juce::String());
        return {};
    }

    // This check can only run after instantiation, since the binary is mapped only then.
    if (loadedBinaryInside (bundle).isEmpty())
    {
        // LV2 hosts know a plug-in by its URI: a copy installed where they look
        // wins over the bundle asked for.
        juce::StringArray loaded;

        // Collects mapped paths ending in the name of any .so file inside the bundle, to name the
        // copy that was loaded instead.
        for (const auto& binary : bundle.findChildFiles (juce::File::findFiles, true, "*.so"))
            for (const auto& path : mappedFiles())
                if (path.endsWith ("/" + binary.getFileName()))
                    loaded.add (path);

        error = "the plug-in was not loaded from " + bundle.getFullPathName()
              + ": hosts know it by its URI, and another copy with the same URI was loaded instead ("
              + (loaded.isEmpty() ? juce::String ("unknown") : loaded.joinIntoString (", ")) + ")";
        return {};
    }

    return instance;
}

juce::String PluginLoader::setChannels (juce::AudioPluginInstance& plugin, int numChannels)
{
    // The usual layout of that size first, then the other named ones: a VST3
    // plug-in cannot be given JUCE's discrete layouts of more than 8 channels
    // (VST3's speaker arrangements lose them), but can be given 9.1.6.
    juce::Array<juce::AudioChannelSet> sets { juce::AudioChannelSet::canonicalChannelSet (numChannels) };
    sets.addArray (juce::AudioChannelSet::channelSetsWithNumberOfChannels (numChannels));

    // The first layout the plug-in accepts wins; the input bus is set only when the plug-in has
    // one, and a plug-in without an output bus accepts none of them.
    for (const auto& set : sets)
    {
        auto layout = plugin.getBusesLayout();

        if (! layout.inputBuses.isEmpty())
            layout.inputBuses.getReference (0) = set;

        if (! layout.outputBuses.isEmpty())
            layout.outputBuses.getReference (0) = set;

        if (! layout.outputBuses.isEmpty() && plugin.setBusesLayout (layout))
            return {};
    }

    return "the plug-in does not accept " + juce::String (numChannels) + " channels ("
         + sets.getFirst().getDescription() + ")";
}
