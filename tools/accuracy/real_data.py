"""Real series with a documented cycle, and where each comes from.

Two are the project's own sample files in data/; two more are read at run
time from the copies Debian's python3-statsmodels package ships (nothing of
them is copied into this repository). All four are in the public domain.
"""

import csv
import importlib.util
import pathlib

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[2]


class MissingData(RuntimeError):
    """A series the full report needs is not installed."""


def _data_file(name, label, value_column):
    path = ROOT / "data" / name
    with open(path, newline="") as handle:
        reader = csv.DictReader(handle)
        rows = list(reader)
    return [row[label] for row in rows], np.array([float(row[value_column]) for row in rows])


def _statsmodels_dataset(name):
    """The directory of one of statsmodels' datasets, found without importing
    statsmodels; None when the package is not installed."""
    package = importlib.util.find_spec("statsmodels")
    if package is None or not package.submodule_search_locations:
        return None
    directory = pathlib.Path(list(package.submodule_search_locations)[0]) / "datasets" / name
    return directory if directory.is_dir() else None


def _co2_monthly(directory):
    """Weekly Mauna Loa CO2 as monthly means: a month's weeks averaged (a
    week belongs to the month its date is in); the few months without any
    week are filled by linear interpolation between their neighbours."""
    sums, counts = {}, {}
    with open(directory / "co2.csv", newline="") as handle:
        for row in csv.DictReader(handle):
            if not row["co2"]:
                continue
            month = (int(row["date"][:4]), int(row["date"][4:6]))
            sums[month] = sums.get(month, 0.0) + float(row["co2"])
            counts[month] = counts.get(month, 0) + 1
    first, last = min(sums), max(sums)
    months, values = [], []
    year, month = first
    while (year, month) <= last:
        months.append(f"{year}-{month:02d}")
        values.append(sums[(year, month)] / counts[(year, month)] if (year, month) in sums else np.nan)
        year, month = (year + 1, 1) if month == 12 else (year, month + 1)
    values = np.array(values)
    missing = np.isnan(values)
    index = np.arange(values.shape[0])
    values[missing] = np.interp(index[missing], index[~missing], values[~missing])
    return months, values, int(missing.sum())


MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def _elec_equip(directory):
    """The index by month; its dates ("Jan-1-1995") as year-month."""
    with open(directory / "elec_equip.csv", newline="") as handle:
        rows = list(csv.reader(handle))[1:]
    labels = []
    for row in rows:
        month, _, year = row[0].split("-")
        labels.append(f"{year}-{MONTHS.index(month) + 1:02d}")
    return labels, np.array([float(row[1]) for row in rows])


def load_all(required):
    """Every real series as a dict: name, short (a name for a list), values, labels (the dates), cycle
    (the documented period in samples), unit and source. The statsmodels
    series are left out when statsmodels is not installed, unless required,
    when that is an error."""
    series = []
    labels, values = _data_file("sunspots_yearly.csv", "year", "sunspots")
    series.append({
        "name": "sunspots, yearly", "short": "sunspots", "values": values, "labels": labels,
        "cycle": 11.0, "unit": "years",
        "source": "data/sunspots_yearly.csv: yearly mean sunspot numbers 1700-2008, NOAA "
                  "National Geophysical Data Center (public domain; the copy in statsmodels' "
                  "`sunspots` dataset)",
        "cycle_note": "the Schwabe cycle, about 11 years on average; single cycles run from "
                      "about 9 to 14 years",
    })
    labels, values = _data_file("nino12_sst_monthly.csv", "month", "temperature")
    series.append({
        "name": "Niño 1+2 sea-surface temperature, monthly", "short": "Niño 1+2",
        "values": values, "labels": labels,
        "cycle": 12.0, "unit": "months",
        "source": "data/nino12_sst_monthly.csv: monthly mean sea-surface temperature of the "
                  "Niño 1+2 region 1950-2010, NOAA Climate Prediction Center, ERSST.v3b "
                  "(public domain; statsmodels' `elnino` dataset)",
        "cycle_note": "the seasons, 12 months; El Niño years add 2-7-year swings",
    })
    co2 = _statsmodels_dataset("co2")
    elec = _statsmodels_dataset("elec_equip")
    if co2 is None or elec is None:
        if required:
            raise MissingData("the full report reads two series from Debian's python3-statsmodels "
                               "package (apt-get install python3-statsmodels), which is not installed")
        return series
    labels, values, filled = _co2_monthly(co2)
    series.append({
        "name": "Mauna Loa CO2, monthly", "short": "Mauna Loa CO2", "values": values,
        "labels": labels, "cycle": 12.0, "unit": "months",
        "source": "statsmodels' `co2` dataset (statsmodels/datasets/co2/co2.csv), read at "
                  "run time: weekly atmospheric CO2 at Mauna Loa 1958-2001, C. D. Keeling and "
                  "T. P. Whorf, "
                  "Scripps Institution of Oceanography, via the Carbon Dioxide Information "
                  f"Analysis Center (public domain); averaged here into monthly means, "
                  f"{filled} months without a measurement interpolated",
        "cycle_note": "the seasonal cycle of the northern hemisphere's vegetation, 12 months, "
                      f"on a trend from {values[0]:.0f} to {values[-1]:.0f} ppm",
    })
    labels, values = _elec_equip(elec)
    series.append({
        "name": "euro-area electrical equipment turnover, monthly", "short": "electrical equipment",
        "values": values,
        "labels": labels, "cycle": 12.0, "unit": "months",
        "source": "statsmodels' `elec_equip` dataset "
                  "(statsmodels/datasets/elec_equip/elec_equip.csv), read at run time: "
                  "Eurostat's total turnover index of the manufacture of electrical "
                  "equipment, euro area, 1995-2016, working-day adjusted, not seasonally "
                  "adjusted (marked public domain by statsmodels; Eurostat allows reuse with "
                  "acknowledgement of the source)",
        "cycle_note": "the 12-month season of industrial production, with the 2008-2009 "
                      "slump on top",
    })
    return series
