#pragma once

#include "HostileDocuments.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>

// Component states that a VST3 host hands back, built to take it down through what reads them
// before the settings reader does: the format wrapper's trailer after the settings (8 zero bytes,
// a tree holding the bypass, the tree's size as 64 bits, "JUCEPrivateData") and the framework's
// binary readers of that tree and of its values. Each count and length field is set one past the
// bytes that follow it, to 2^31 - 1, to -1 and to -2^31; each nesting to the limit and one past
// it.

/** The private tree of a trailer. */
struct HostileTree
{
    std::string name;
    juce::MemoryBlock bytes;
    bool whole; // reads as a whole tree, with the bypass on; any other reads as nothing
};

struct HostileState
{
    std::string name;
    juce::MemoryBlock bytes;
    bool settings; // an intact settings document (amount 0.875) comes first: it must apply
    bool bypassOn; // a whole trailer turns the bypass on; otherwise the bypass stays as it was
};

/** The intact settings document that a trailer follows. */
inline juce::MemoryBlock intactSettings()
{
    return wrap (R"(<settings plugin="BraKMOR Vesk Distortion" amount="0.875"/>)");
}

/** The state as the wrapper lays it out: the settings, 8 zero bytes, the tree, the size it
    declares for the tree (its true size unless given) and the identifier. */
inline juce::MemoryBlock withTrailer (const juce::MemoryBlock& tree, std::optional<juce::uint64> declaredSize = {})
{
    juce::MemoryOutputStream out;
    out << intactSettings();
    out.writeInt64 (0);
    out << tree;
    out.writeInt64 ((juce::int64) declaredSize.value_or (tree.getSize()));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

/** The largest state the wrappers read (JUCE_PLUGIN_MAX_STATE_SIZE): a longer one is refused
    unread, its settings not applied. */
constexpr size_t largestState = 2 << 20;

/** The intact settings followed by zeros, `size` bytes in all: the zeros are ignored after the
    document's declared length. */
inline juce::MemoryBlock paddedSettings (size_t size)
{
    juce::MemoryOutputStream out;
    out << intactSettings();
    out.writeRepeatedByte (0, size - out.getDataSize());
    return out.getMemoryBlock();
}

inline juce::MemoryBlock bytesOf (const std::function<void (juce::MemoryOutputStream&)>& write)
{
    juce::MemoryOutputStream out;
    write (out);
    return out.getMemoryBlock();
}

/** The private tree with the bypass on, as the wrapper writes it, and a second property "x". */
inline juce::MemoryBlock bypassTree (const juce::var& x = "x")
{
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", true, nullptr);
    tree.setProperty ("x", x, nullptr);
    return bytesOf ([&] (auto& out) { tree.writeToStream (out); });
}

/** A chain of trees each holding the next, `depth` trees in all, the outermost holding the bypass. */
inline juce::MemoryBlock nestedTrees (int depth)
{
    juce::ValueTree root ("JUCEPrivateData");
    root.setProperty ("Bypass", true, nullptr);
    auto tree = root;
    for (int level = 2; level <= depth; ++level)
        tree = tree.getOrCreateChildWithName ("a", nullptr);
    return bytesOf ([&] (auto& out) { root.writeToStream (out); });
}

/** `depth` arrays each holding the next. */
inline juce::var nestedArrays (int depth)
{
    juce::var value = 1;
    for (int level = 0; level < depth; ++level)
        value = juce::Array<juce::var> { value };
    return value;
}

/** The private tree's type, as written: the text and its terminator. */
inline void writeType (juce::MemoryOutputStream& out)
{
    out.write ("JUCEPrivateData", 16);
}

/** The property "Bypass" set to true, as written: the name, the value's size and its marker. */
inline void writeBypass (juce::MemoryOutputStream& out)
{
    out.write ("Bypass", 7);
    out.writeCompressedInt (1);
    out.writeByte (2);
}

/** The private tree up to the value of its second property: its type, two properties, the
    bypass and the name "x". */
inline void writeUpToX (juce::MemoryOutputStream& out)
{
    writeType (out);
    out.writeCompressedInt (2);
    writeBypass (out);
    out.write ("x", 2);
}

inline std::vector<HostileTree> hostileTrees()
{
    std::vector<HostileTree> trees {
        // deep enough to overflow any stack, small enough for a state the wrappers read
        { "a tree nesting 400 000 children deep",
          bytesOf (
              [] (auto& out)
              {
                  for (int i = 0; i < 400000; ++i)
                      out.write ("a\0\0\1\1", 5);
              }),
          false },
        { "a tree declaring 2^31 - 1 properties", bytesOf ([] (auto& out) { out.write ("a\0\4\xff\xff\xff\x7f", 7); }),
          false },
        { "the tree the wrapper writes, with the bypass on", bypassTree(), true },
        { "trees nested 64 deep", nestedTrees (64), true },
        { "trees nested 65 deep", nestedTrees (65), false },
        { "arrays nested 64 deep", bypassTree (nestedArrays (64)), true },
        { "arrays nested 65 deep", bypassTree (nestedArrays (65)), false },
        { "a property named twice",
          bytesOf (
              [] (auto& out)
              {
                  writeType (out);
                  out.writeCompressedInt (2);
                  writeBypass (out);
                  writeBypass (out);
                  out.writeCompressedInt (0);
              }),
          false },
        { "a type that is not UTF-8",
          bytesOf (
              [] (auto& out)
              {
                  out.write ("a\xc3"
                             "A",
                             4); // a lead byte followed by no continuation byte
                  out.writeCompressedInt (0);
                  out.writeCompressedInt (0);
              }),
          false },
        { "a string that is not UTF-8",
          bytesOf (
              [] (auto& out)
              {
                  writeUpToX (out);
                  out.writeCompressedInt (5);
                  out.writeByte (5); // a string: its marker and its text
                  out.write ("\xf0"
                             "a\x80",
                             4);
                  out.writeCompressedInt (0);
              }),
          false },
        { "a tree cut short after its bypass",
          bytesOf (
              [] (auto& out)
              {
                  writeType (out);
                  out.writeCompressedInt (2);
                  writeBypass (out);
              }),
          false },
    };

    // Each count and length field of the tree and its values: the bytes before the field, the
    // field, and the bytes after it.
    struct Field
    {
        std::string name;
        juce::MemoryBlock before, after;
    };
    const Field fields[] = {
        { "the number of properties", bytesOf ([] (auto& out) { writeType (out); }),
          bytesOf (
              [] (auto& out)
              {
                  writeBypass (out);
                  out.writeCompressedInt (0);
              }) },
        { "the number of children",
          bytesOf (
              [] (auto& out)
              {
                  writeType (out);
                  out.writeCompressedInt (1);
                  writeBypass (out);
              }),
          {} },
        { "a string's length", bytesOf ([] (auto& out) { writeUpToX (out); }),
          bytesOf (
              [] (auto& out)
              {
                  out.writeByte (5); // a string: its marker and its text
                  out.write ("text", 5);
                  out.writeCompressedInt (0);
              }) },
        { "a binary value's length", bytesOf ([] (auto& out) { writeUpToX (out); }),
          bytesOf (
              [] (auto& out)
              {
                  out.writeByte (8); // a binary value: its marker and four bytes
                  out.write ("\1\2\3\4", 4);
                  out.writeCompressedInt (0);
              }) },
        { "an array's number of elements",
          bytesOf (
              [] (auto& out)
              {
                  writeUpToX (out);
                  out.writeCompressedInt (6); // the array's own length: its marker, count and one element
                  out.writeByte (7);
              }),
          bytesOf (
              [] (auto& out)
              {
                  out.writeCompressedInt (1); // one element: true
                  out.writeByte (2);
                  out.writeCompressedInt (0);
              }) },
    };
    for (const auto& field : fields)
    {
        const int values[] = { (int) field.after.getSize() + 1, 0x7fffffff, -1 };
        for (const int value : values)
        {
            const auto bytes = bytesOf (
                [&] (auto& out)
                {
                    out << field.before;
                    out.writeCompressedInt (value);
                    out << field.after;
                });
            trees.push_back ({ field.name + " at " + std::to_string (value), bytes, false });
        }
        // -2^31, as bytes: negating its magnitude as an int overflows
        trees.push_back ({ field.name + " at -2^31",
                           bytesOf (
                               [&] (auto& out)
                               {
                                   out << field.before;
                                   out.write ("\x84\0\0\0\x80", 5);
                                   out << field.after;
                               }),
                           false });
    }
    return trees;
}

inline std::vector<HostileState> hostileStates()
{
    std::vector<HostileState> states {
        { "a trailer size larger than the whole state",
          bytesOf (
              [] (auto& out)
              {
                  out.writeInt64 (0x100000000040);
                  out << "JUCEPrivateData";
              }),
          false, false },
        // The identifier's place ends in a UTF-8 lead byte: read as text, its continuation bytes
        // would lie past the state's end.
        { "a state ending in a lead byte", juce::MemoryBlock (std::string (22, 'A').append ("\xc3").data(), 23), false,
          false },
        // The wrapper writes a tree with the bypass, a few dozen bytes: one just under 4 KiB is still
        // read, a larger one (which the tree readers would make many times larger in memory) not.
        { "a whole tree just under 4 KiB", withTrailer (bypassTree (juce::String::repeatedString ("x", 4000))), true,
          true },
        { "a whole tree of over 4 KiB", withTrailer (bypassTree (juce::String::repeatedString ("x", 4100))), true,
          false },
        { "the settings padded to the largest state", paddedSettings (largestState), true, false },
        { "the settings padded to one byte more", paddedSettings (largestState + 1), false, false },
    };

    // The trailer's own size field.
    const auto whole = bypassTree();
    const juce::uint64 sizes[] = { whole.getSize() + 8 + 1 + intactSettings().getSize(), 0x7fffffff, (juce::uint64) -1,
                                   (juce::uint64) - (juce::int64) whole.getSize() };
    for (const auto size : sizes)
        states.push_back (
            { "a trailer size of " + std::to_string ((juce::int64) size), withTrailer (whole, size), true, false });

    for (const auto& tree : hostileTrees())
        states.push_back ({ tree.name, withTrailer (tree.bytes), true, tree.whole });
    return states;
}
