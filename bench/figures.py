#!/usr/bin/env python3
"""Turns the benchmark results of one run into the figures, one "name: value" line each."""
import json
import pathlib
import sys


def medians(results):
    """Median real time (ns) and bytes per second of every benchmark, by name."""
    out = {}
    for path in sorted(results.glob("*.json")):
        data = json.loads(path.read_text())
        for b in data.get("benchmarks", []):
            if b.get("aggregate_name") != "median":
                continue
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            # "BM_X/iterations:1/manual_time" and the like are known by their function's name
            out[b["run_name"].split("/")[0]] = b["real_time"] * scale
    return out


# Figures that the bench/*.sh scripts write, one "name: value" line each in *.figure files.
SCRIPT_FIGURES = [
    "startup_to_first_page", "startup_upgrade_ms", "startup_dialog_ms",
    "peak_rss_mb", "payload_mb",
    "fleet_16_vs_1", "fleet_16_ms", "fleet_1_ms", "fleet_cpu_ms_per_receiver_16",
    "fleet_cpu_ms_1",
]


def scalar_figures(results):
    """The scripts' figures in SCRIPT_FIGURES order, then any others they wrote."""
    values = {}
    for path in sorted(results.glob("*.figure")):
        for line in path.read_text().splitlines():
            name, sep, value = line.partition(":")
            if sep:
                values[name.strip()] = value.strip()
    names = SCRIPT_FIGURES + sorted(set(values) - set(SCRIPT_FIGURES))
    return [f"{name}: {values.get(name, 'not measured')}" for name in names]


def main():
    results = pathlib.Path(sys.argv[1])
    t = medians(results)
    ratios = [
        # name, numerator, denominator; throughput ratios invert the time ratio
        ("md5_vs_openssl", "BM_Md5OpenSsl", "BM_Md5Ours"),
        ("load_vs_read", "BM_LoadAndScan", "BM_ReadPackageBytes"),
        ("unpack_vs_zlib", "BM_UnpackPayload", "BM_ZlibUncompress"),
        ("bridge_vs_socketpair", "BM_SocketpairWrite", "BM_BridgeWrite"),
        ("bridge_transport_vs_socketpair", "BM_SocketpairWrite", "BM_BridgeTransportWrite"),
    ]
    for name, num, den in ratios:
        if num in t and den in t and t[den] > 0:
            print(f"{name}: {t[num] / t[den]:.3f}")
        else:
            print(f"{name}: not measured")
    times = [
        # name, benchmark whose median time (ms) is the figure
        ("flash_overhead_ms", "BM_FlashJob"),
        ("flash_socketpair_ms", "BM_FlashSocketpair"),
    ]
    for name, bench in times:
        print(f"{name}: {t[bench] / 1e6:.1f}" if bench in t else f"{name}: not measured")
    differences = [
        # name, benchmark, the one it is compared with: the difference of their medians (ms)
        ("open_drain_ms", "BM_DeviceOpen", "BM_DeviceOpenUndrained"),
    ]
    for name, bench, base in differences:
        if bench in t and base in t:
            print(f"{name}: {(t[bench] - t[base]) / 1e6:.2f}")
        else:
            print(f"{name}: not measured")
    for line in scalar_figures(results):
        print(line)


if __name__ == "__main__":
    main()
