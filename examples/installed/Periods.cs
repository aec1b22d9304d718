// The same series from C#, through P/Invoke as .NET hosts call the library
// (Ostrivane.dll on Windows, libostrivane.so on Linux).
using System;
using System.Globalization;
using System.Runtime.InteropServices;

static class Periods
{
    [DllImport("ostrivane", CallingConvention = CallingConvention.Cdecl)]
    static extern void Ostrivane(float[] input, int sharpen, int count, [Out] float[] output);

    static void Main()
    {
        var prices = new float[200];
        for (int i = 0; i < prices.Length; ++i) prices[i] = 100f + (i < 100 ? i % 20 : i % 32);
        var periods = new float[prices.Length];
        Ostrivane(prices, 0, prices.Length, periods);
        foreach (float period in periods)
            Console.WriteLine(((double)period).ToString("G9", CultureInfo.InvariantCulture));
    }
}
