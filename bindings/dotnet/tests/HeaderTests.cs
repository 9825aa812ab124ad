// SPDX-License-Identifier: MIT
// The binding's enums and constants against include/zev.h (ZEV_HEADER): every group of named
// constants in the header has its .NET type, with the same members and values both ways.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text.RegularExpressions;
using NUnit.Framework;

namespace Zev.Tests
{
    [TestFixture]
    public class HeaderTests
    {
        // A group of #defines in zev.h, named by its first constant: the .NET type that holds
        // it and the prefix its names drop there (ZEV_ERR_NOT_READY is Result.NotReady). The
        // members' names are compared without underscores and case.
        private sealed class Group
        {
            internal Group(string first, Type type, params string[] prefixes)
            {
                First = first;
                Type = type;
                Prefixes = prefixes.Concat(new[] { "ZEV_" }).ToArray();
            }

            internal string First;
            internal Type Type;
            internal string[] Prefixes;
        }

        private static readonly Group[] Groups =
        {
            new Group("ZEV_OK", typeof(Result), "ZEV_ERR_"),
            new Group("ZEV_STATE_READY", typeof(PrinterState), "ZEV_STATE_"),
            new Group("ZEV_UPC_A", typeof(Symbology)),
            new Group("ZEV_ALIGN_LEFT", typeof(Alignment), "ZEV_ALIGN_"),
            new Group("ZEV_TEXT_FONT_B", typeof(TextAttributes), "ZEV_TEXT_"),
            new Group("ZEV_TEXT_CONTINUES", typeof(TextAttributes), "ZEV_TEXT_"),
            new Group("ZEV_TEXT_NORMAL", typeof(TextSize), "ZEV_TEXT_"),
            new Group("ZEV_HRI_NONE", typeof(HriPosition), "ZEV_HRI_"),
            new Group("ZEV_CODE_TABLE_PC437", typeof(CodeTable), "ZEV_CODE_TABLE_"),
            new Group("ZEV_CODE_TABLE_AUTO", typeof(CodeTable), "ZEV_CODE_TABLE_"),
            new Group("ZEV_INTERNATIONAL_USA", typeof(InternationalSet), "ZEV_INTERNATIONAL_"),
            new Group("ZEV_DITHER_FLOYD_STEINBERG", typeof(Dither), "ZEV_DITHER_"),
            new Group("ZEV_PRINT_WIDTH", typeof(Printer)),
            new Group("ZEV_TRACK_SIZE", typeof(Printer)),
            new Group("ZEV_CARD_TRACK_1", typeof(CardTracks), "ZEV_CARD_"),
        };

        // Groups the binding does not offer, and why.
        private static readonly Dictionary<string, string> NotOffered = new Dictionary<string, string>
        {
            // Of the card group, the window message numbers of the 29 functions (SetMsrMessageValue):
            // a handle's message is set whole (Printer.CardWindowMessage).
            { "ZEV_CARD_MESSAGE_LPARAM", "the 29 functions' card message" },
            { "ZEV_CARD_MESSAGE_BASE", "the 29 functions' card message" },
            { "ZEV_CARD_MESSAGE_DEFAULT", "the 29 functions' card message" },
        };

        // The header's object-like #defines of numbers, in groups: a group is a run of them
        // that a line of another kind (blank, comment, declaration) ends.
        private static List<List<KeyValuePair<string, long>>> HeaderGroups()
        {
            string header = Environment.GetEnvironmentVariable("ZEV_HEADER");
            Assert.IsTrue(header != null && File.Exists(header), "ZEV_HEADER names no zev.h: " + header);
            var define = new Regex(@"^#define (ZEV_[A-Z0-9_]+) +\(?(-?(?:0x[0-9A-Fa-f]+|[0-9]+))\)?(?: |$)");
            var groups = new List<List<KeyValuePair<string, long>>>();
            List<KeyValuePair<string, long>> current = null;
            foreach (string line in File.ReadAllLines(header))
            {
                Match m = define.Match(line);
                if (!m.Success)
                {
                    current = null;
                    continue;
                }
                string number = m.Groups[2].Value;
                bool negative = number.StartsWith("-", StringComparison.Ordinal);
                string digits = negative ? number.Substring(1) : number;
                long value = digits.StartsWith("0x", StringComparison.Ordinal)
                                 ? Convert.ToInt64(digits.Substring(2), 16)
                                 : long.Parse(digits);
                if (current == null)
                {
                    current = new List<KeyValuePair<string, long>>();
                    groups.Add(current);
                }
                current.Add(new KeyValuePair<string, long>(m.Groups[1].Value, negative ? -value : value));
            }
            return groups;
        }

        // The members of a type: an enum's values, or a class's public and internal int
        // constants (private ones are the binding's own).
        private static Dictionary<string, long> Members(Type type)
        {
            if (type.IsEnum)
                return Enum.GetNames(type).ToDictionary(n => Normal(n), n => Convert.ToInt64(Enum.Parse(type, n)));
            return type.GetFields(BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static)
                .Where(f => f.IsLiteral && f.FieldType == typeof(int) && (f.IsPublic || f.IsAssembly))
                .ToDictionary(f => Normal(f.Name), f => (long)(int)f.GetRawConstantValue());
        }

        private static string Normal(string name)
        {
            return name.Replace("_", "").ToLowerInvariant();
        }

        [Test]
        public void EveryHeaderConstantIsOfferedWithItsValue()
        {
            var groups = HeaderGroups();
            var expected = new Dictionary<Type, Dictionary<string, long>>();
            foreach (List<KeyValuePair<string, long>> group in groups)
            {
                Group known = Groups.FirstOrDefault(g => g.First == group[0].Key);
                if (known == null)
                {
                    Assert.IsTrue(group.All(c => NotOffered.ContainsKey(c.Key)),
                                  "zev.h has a group the binding does not know: " + string.Join(", ", group.Select(c => c.Key)));
                    continue;
                }
                if (!expected.ContainsKey(known.Type))
                    expected[known.Type] = new Dictionary<string, long>();
                foreach (KeyValuePair<string, long> constant in group.Where(c => !NotOffered.ContainsKey(c.Key)))
                {
                    string prefix = known.Prefixes.First(p => constant.Key.StartsWith(p, StringComparison.Ordinal));
                    expected[known.Type][Normal(constant.Key.Substring(prefix.Length))] = constant.Value;
                }
            }
            foreach (Group group in Groups)
                Assert.IsTrue(expected.ContainsKey(group.Type) && groups.Any(g => g[0].Key == group.First),
                              "zev.h has no group " + group.First + " for " + group.Type.Name);
            var differences = new List<string>();
            foreach (KeyValuePair<Type, Dictionary<string, long>> type in expected)
            {
                Dictionary<string, long> members = Members(type.Key);
                foreach (string name in type.Value.Keys.Union(members.Keys))
                {
                    long inHeader, inBinding;
                    bool header = type.Value.TryGetValue(name, out inHeader);
                    bool binding = members.TryGetValue(name, out inBinding);
                    if (!header || !binding || inHeader != inBinding)
                        differences.Add(type.Key.Name + " " + name + ": zev.h " + (header ? inHeader.ToString() : "none") +
                                        ", binding " + (binding ? inBinding.ToString() : "none"));
                }
            }
            CollectionAssert.IsEmpty(differences, string.Join("\n", differences));
        }

        [TestCase(1, 1, TextSize.Normal)]
        [TestCase(1, 2, TextSize.DoubleHeight)]
        [TestCase(2, 1, TextSize.DoubleWidth)]
        [TestCase(2, 2, TextSize.Double)]
        [TestCase(3, 5, (TextSize)0x24)]
        [TestCase(8, 8, (TextSize)0x77)]
        public void TextSizesAreTheHeadersMagnifications(int width, int height, TextSize expected)
        {
            Assert.AreEqual(expected, TextSizes.Of(width, height));
        }

        // ZEV_DITHER_LEVEL(method, level) is ((method) | (((level) + 1) << 8)).
        [TestCase(Dither.Threshold, 50, 0x3302)]
        [TestCase(Dither.FloydSteinberg, 0, 0x0100)]
        [TestCase(Dither.Atkinson, 100, 0x6501)]
        public void DitherLevelsAreTheHeaders(Dither method, int level, int expected)
        {
            Assert.AreEqual((Dither)expected, Dithers.Level(method, level));
        }

        [Test]
        public void ThresholdAtIsTheThresholdsLevel()
        {
            Assert.AreEqual((Dither)0x0102, Dithers.ThresholdAt(0));
            Assert.AreEqual(Dithers.Level(Dither.Threshold, 73), Dithers.ThresholdAt(73));
            Assert.Throws<ArgumentOutOfRangeException>(() => Dithers.ThresholdAt(-1));
            Assert.Throws<ArgumentOutOfRangeException>(() => Dithers.Level(Dither.Atkinson, 101));
        }

        [TestCase(0, 1)]
        [TestCase(9, 1)]
        [TestCase(1, 0)]
        [TestCase(1, 9)]
        public void TextSizesRefuseMagnificationsOutsideOneToEight(int width, int height)
        {
            Assert.Throws<ArgumentOutOfRangeException>(() => TextSizes.Of(width, height));
        }
    }
}
