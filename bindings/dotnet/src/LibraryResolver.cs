// SPDX-License-Identifier: MIT
// How DllImport("zev") finds libzev on .NET Core 3 and later, which read no dllmap: a resolver
// that loads the library by its SONAME, so that the runtime package alone (libzev.so.1,
// without the libzev.so link of the development package) serves.
using System;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Zev
{
    internal static class LibraryResolver
    {
        // The names tried for "zev" on Linux, in order. Windows finds ZEV.dll by the name as
        // it stands; mono maps it by Zev.Net.dll.config.
        internal static readonly string[] LinuxNames = { "libzev.so.1", "libzev.so" };

        // Registers the resolver where the runtime has System.Runtime.InteropServices.
        // NativeLibrary (.NET Core 3.0 and later); .NET Standard 2.0 does not name it, so it
        // is found by reflection. Elsewhere (mono, .NET Framework) nothing changes.
        internal static void Install()
        {
            Type nativeLibrary = typeof(Marshal).Assembly.GetType(
                "System.Runtime.InteropServices.NativeLibrary", false);
            if (nativeLibrary != null && IsLinux())
                Install(nativeLibrary, typeof(LibraryResolver).Assembly);
        }

        // The registration on a type shaped as NativeLibrary: SetDllImportResolver(Assembly,
        // DllImportResolver) and TryLoad(string, out IntPtr). Tests give it a type of their own.
        internal static void Install(Type nativeLibrary, Assembly assembly)
        {
            MethodInfo register = nativeLibrary.GetMethod("SetDllImportResolver",
                                                          new[] { typeof(Assembly), ResolverType(nativeLibrary) });
            MethodInfo tryLoad = nativeLibrary.GetMethod("TryLoad",
                                                         new[] { typeof(string), typeof(IntPtr).MakeByRefType() });
            if (register == null || tryLoad == null)
                return;
            Resolver resolver = new Resolver(tryLoad);
            Delegate callback = Delegate.CreateDelegate(ResolverType(nativeLibrary), resolver,
                                                        typeof(Resolver).GetMethod("Resolve"));
            register.Invoke(null, new object[] { assembly, callback });
        }

        // The delegate type SetDllImportResolver takes (DllImportResolver on .NET).
        private static Type ResolverType(Type nativeLibrary)
        {
            foreach (MethodInfo method in nativeLibrary.GetMethods(BindingFlags.Public | BindingFlags.Static))
            {
                ParameterInfo[] parameters = method.GetParameters();
                if (method.Name == "SetDllImportResolver" && parameters.Length == 2)
                    return parameters[1].ParameterType;
            }
            return typeof(void);
        }

        private static bool IsLinux()
        {
            // Unix is also macOS, where none of LinuxNames loads and the runtime's own search
            // goes on.
            return Environment.OSVersion.Platform == PlatformID.Unix;
        }

        // Resolve(name, assembly, search path) as DllImportResolver has it: the handle of the
        // first of LinuxNames that loads, for "zev" only; IntPtr.Zero leaves the runtime's
        // own search to go on.
        internal sealed class Resolver
        {
            private readonly MethodInfo tryLoad;

            internal Resolver(MethodInfo tryLoad)
            {
                this.tryLoad = tryLoad;
            }

            public IntPtr Resolve(string libraryName, Assembly assembly, DllImportSearchPath? searchPath)
            {
                if (libraryName != NativeMethods.Library)
                    return IntPtr.Zero;
                foreach (string name in LinuxNames)
                {
                    object[] arguments = { name, IntPtr.Zero };
                    if ((bool)tryLoad.Invoke(null, arguments))
                        return (IntPtr)arguments[1];
                }
                return IntPtr.Zero;
            }
        }
    }
}
