// SPDX-License-Identifier: MIT
// Makes the compiled Zev.Net.dll a .NET Standard 2.0 assembly. mcs compiles it against
// mono's reference mscorlib alone (.NET Framework 4.6.1, which .NET Standard 2.0 is a subset
// of); this program then turns that one reference into netstandard 2.0.0.0, after checking
// that netstandard 2.0 has every type referenced (its list: the types that mono's
// netstandard facade forwards).
// Usage: mono Retarget.exe COMPILED.dll NETSTANDARD-FACADE.dll OUTPUT.dll
using System;
using System.Collections.Generic;
using System.Linq;
using Mono.Cecil;

internal static class Retarget
{
    private static int Main(string[] arguments)
    {
        if (arguments.Length != 3)
        {
            Console.Error.WriteLine("usage: Retarget.exe COMPILED.dll NETSTANDARD-FACADE.dll OUTPUT.dll");
            return 2;
        }
        ModuleDefinition module = ModuleDefinition.ReadModule(arguments[0]);
        ModuleDefinition facade = ModuleDefinition.ReadModule(arguments[1]);
        AssemblyNameDefinition standard = facade.Assembly.Name;
        if (standard.Name != "netstandard" || standard.Version != new Version(2, 0, 0, 0))
        {
            Console.Error.WriteLine("Retarget: {0} is not netstandard 2.0.0.0", arguments[1]);
            return 1;
        }
        if (module.AssemblyReferences.Count != 1 || module.AssemblyReferences[0].Name != "mscorlib")
        {
            Console.Error.WriteLine("Retarget: {0} must reference mscorlib alone, not {1}", arguments[0],
                                    string.Join(", ", module.AssemblyReferences.Select(a => a.FullName)));
            return 1;
        }
        HashSet<string> offered = new HashSet<string>(facade.ExportedTypes.Select(t => t.FullName));
        List<string> missing = new List<string>();
        foreach (TypeReference type in module.GetTypeReferences())
        {
            // A nested type's scope is its declaring type, which is checked for itself.
            if (type.DeclaringType == null && !offered.Contains(type.FullName))
                missing.Add(type.FullName);
        }
        if (missing.Count > 0)
        {
            Console.Error.WriteLine("Retarget: netstandard 2.0 lacks what {0} uses:", arguments[0]);
            foreach (string name in missing)
                Console.Error.WriteLine("  " + name);
            return 1;
        }
        // Cecil's type system finds its core library by the name mscorlib: asked once now, it
        // holds the reference renamed below, instead of adding another mscorlib on writing.
        if (module.TypeSystem.Corlib != module.AssemblyReferences[0])
        {
            Console.Error.WriteLine("Retarget: {0} has no mscorlib to retarget", arguments[0]);
            return 1;
        }
        AssemblyNameReference reference = module.AssemblyReferences[0];
        reference.Name = standard.Name;
        reference.Version = standard.Version;
        reference.PublicKeyToken = standard.PublicKeyToken;
        module.Write(arguments[2]);
        return 0;
    }
}
