// The framework's binary readers of var and ValueTree, which the VST3 build's trailer goes
// through: what the writers write reads back whole; nesting ends at 64 levels; a count or length
// that the bytes cannot hold, data cut short or a name written twice reads as nothing at all,
// never as the part read before the fault.

#include "HostileStates.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

namespace
{
std::optional<juce::var> readVar (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    return juce::var::readFromStreamChecked (in);
}

juce::MemoryBlock bytesOfVar (const juce::var& value)
{
    return bytesOf ([&] (auto& out) { value.writeToStream (out); });
}

/** A tree with a value of every stored type and children of its own. */
juce::ValueTree everyKindOfTree()
{
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", true, nullptr);
    tree.setProperty ("int", -7, nullptr);
    tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("double", 0.125, nullptr);
    tree.setProperty ("false", false, nullptr);
    tree.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("na\xc3\xafve")), nullptr);
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("\0\1\2", 3)), nullptr);
    tree.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    tree.setProperty ("void", juce::var(), nullptr);
    tree.appendChild (juce::ValueTree ("child", { { "x", 1 } }), nullptr);
    tree.appendChild (juce::ValueTree ("child", { { "x", 2 } }, { juce::ValueTree ("grandchild") }), nullptr);
    return tree;
}

TEST (BinaryReaders, WhatTheWritersWriteReadsBackWhole)
{
    const auto tree = everyKindOfTree();
    const auto bytes = bytesOf ([&] (auto& out) { tree.writeToStream (out); });
    EXPECT_TRUE (juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()).isEquivalentTo (tree));

    for (const auto& value : { juce::var (42), juce::var ("text"), juce::var (nestedArrays (64)), juce::var() })
    {
        const auto read = readVar (bytesOfVar (value));
        ASSERT_TRUE (read.has_value());
        EXPECT_TRUE (read->equalsWithSameType (value) || (read->isVoid() && value.isVoid()));
    }
}

// Trees of the wrapper's trailer, damaged in every count, length and nesting: only whole ones read.
TEST (BinaryReaders, OnlyWholeTreesRead)
{
    for (const auto& hostile : hostileTrees())
    {
        const auto tree = juce::ValueTree::readFromData (hostile.bytes.getData(), hostile.bytes.getSize());
        EXPECT_EQ (tree.isValid(), hostile.whole) << hostile.name;
        if (hostile.whole)
        {
            EXPECT_TRUE ((bool) tree.getProperty ("Bypass")) << hostile.name;
        }
    }
}

// Every length of a whole tree short of its full length reads as nothing: a reader that returned
// what it had read so far would give a tree with some of its properties or children.
TEST (BinaryReaders, ATreeCutAnywhereReadsAsNothing)
{
    const auto tree = everyKindOfTree();
    const auto bytes = bytesOf ([&] (auto& out) { tree.writeToStream (out); });
    for (size_t length = 0; length < bytes.getSize(); ++length)
        EXPECT_FALSE (juce::ValueTree::readFromData (bytes.getData(), length).isValid()) << "cut at " << length;
}

TEST (BinaryReaders, AValueCutAnywhereOrDeclaringTooMuchReadsAsNothing)
{
    const juce::var values[] = { 42,     (juce::int64) 1 << 40,           0.5,
                                 "text", juce::MemoryBlock ("\1\2\3", 3), juce::Array<juce::var> { 1, "two" } };
    for (const auto& value : values)
    {
        const auto bytes = bytesOfVar (value);
        for (size_t length = 0; length < bytes.getSize(); ++length)
        {
            juce::MemoryBlock cut (bytes.getData(), length);
            EXPECT_FALSE (readVar (cut).has_value()) << value.toString() << " cut at " << length;
            juce::MemoryInputStream in (cut, false);
            EXPECT_TRUE (juce::var::readFromStream (in).isVoid()) << value.toString() << " cut at " << length;
        }

        // The value's own length field: one more than the bytes after it, the largest, negative.
        juce::MemoryInputStream in (bytes, false);
        in.readCompressedInt();
        const auto rest = bytes.getSize() - (size_t) in.getPosition();
        for (const int declared : { (int) rest + 1, 0x7fffffff, -1, -0x7fffffff })
        {
            const auto damaged = bytesOf (
                [&] (auto& out)
                {
                    out.writeCompressedInt (declared);
                    out.write (juce::addBytesToPointer (bytes.getData(), in.getPosition()), rest);
                });
            EXPECT_FALSE (readVar (damaged).has_value()) << value.toString() << " declaring " << declared;
        }
    }
}

// A stream that cannot tell its length (a compressed one) gives no count to check against: the
// readers still end at the first byte that is not there instead of looping over the count.
TEST (BinaryReaders, AStreamOfUnknownLengthEndsAtItsData)
{
    for (const auto& hostile : hostileTrees())
    {
        juce::MemoryOutputStream zipped;
        {
            juce::GZIPCompressorOutputStream zipper (zipped);
            zipper << hostile.bytes;
        }
        const auto tree = juce::ValueTree::readFromGZIPData (zipped.getData(), zipped.getDataSize());
        EXPECT_EQ (tree.isValid(), hostile.whole) << hostile.name;
    }
}
// The framework's base64 (as the LV2 build stores its state) names its byte count before a dot: a
// count that is negative or more than the text after the dot carries is refused, not reserved.
TEST (BinaryReaders, Base64DeclaresNoMoreBytesThanItCarries)
{
    const juce::MemoryBlock original ("settings", 8);
    const auto text = original.toBase64Encoding();
    juce::MemoryBlock decoded;
    ASSERT_TRUE (decoded.fromBase64Encoding (text));
    EXPECT_EQ (decoded, original);

    const auto carried = text.fromFirstOccurrenceOf (".", false, false);
    for (const auto* count : { "-1", "-2147483647", "2147483647", "9" })
    {
        juce::MemoryBlock block ("kept", 4);
        EXPECT_FALSE (block.fromBase64Encoding (juce::String (count) + "." + carried)) << count;
        EXPECT_EQ (block, juce::MemoryBlock ("kept", 4)) << count;
    }
}
} // namespace
