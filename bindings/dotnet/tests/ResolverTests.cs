// SPDX-License-Identifier: MIT
// The resolver that .NET Core 3 and later use for DllImport("zev"), registered on a stand-in
// of NativeLibrary (mono has none): which names it tries and what it answers.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.InteropServices;
using NUnit.Framework;

namespace Zev.Tests
{
    // Shaped as System.Runtime.InteropServices.DllImportResolver and NativeLibrary.
    public delegate IntPtr StandInResolver(string libraryName, Assembly assembly, DllImportSearchPath? searchPath);

    public static class StandInNativeLibrary
    {
        internal static Assembly Assembly;
        internal static StandInResolver Resolver;
        internal static List<string> Tried = new List<string>();
        internal static string Loads;  // the one name that loads

        public static void SetDllImportResolver(Assembly assembly, StandInResolver resolver)
        {
            Assembly = assembly;
            Resolver = resolver;
        }

        public static bool TryLoad(string libraryPath, out IntPtr handle)
        {
            Tried.Add(libraryPath);
            handle = libraryPath == Loads ? new IntPtr(0x5eed) : IntPtr.Zero;
            return handle != IntPtr.Zero;
        }

        // An overload of the same name, as NativeLibrary has.
        public static bool TryLoad(string libraryName, Assembly assembly, DllImportSearchPath? searchPath,
                                   out IntPtr handle)
        {
            throw new InvalidOperationException("the resolver loads by name alone");
        }
    }

    [TestFixture]
    public class ResolverTests
    {
        // library name asked for, the name that loads, the names tried, the handle answered
        [TestCase("zev", "libzev.so.1", new[] { "libzev.so.1" }, 0x5eed, Description = "the SONAME first")]
        [TestCase("zev", "libzev.so", new[] { "libzev.so.1", "libzev.so" }, 0x5eed,
                  Description = "then the development link")]
        [TestCase("zev", null, new[] { "libzev.so.1", "libzev.so" }, 0,
                  Description = "none loads: the runtime's own search goes on")]
        [TestCase("c", "libzev.so.1", new string[0], 0, Description = "another library is not ours to find")]
        public void ResolvesZevByItsNames(string asked, string loads, string[] tried, int answer)
        {
            StandInNativeLibrary.Tried.Clear();
            StandInNativeLibrary.Loads = loads;
            Assembly binding = typeof(Printer).Assembly;
            LibraryResolver.Install(typeof(StandInNativeLibrary), binding);
            Assert.AreSame(binding, StandInNativeLibrary.Assembly);
            IntPtr handle = StandInNativeLibrary.Resolver(asked, binding, null);
            Assert.AreEqual(new IntPtr(answer), handle);
            CollectionAssert.AreEqual(tried, StandInNativeLibrary.Tried);
        }
    }
}
