# The same series from Python, with the wheel installed.
import ostrivane

prices = [100 + (i % 20 if i < 100 else i % 32) for i in range(200)]
for period in ostrivane.dominant_period(prices):
    print(f"{period:.9g}")
