"""The main road through the library, one module after another.

Each examples/road_<module>.py has a run(state) that takes what the earlier
steps left in `state` (a dict) and adds what it makes.
"""
import importlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

STEPS = ["road_lattice", "road_keys", "road_serialization", "road_client"]


def main():
    state = {}
    for step in STEPS:
        if not os.path.exists(os.path.join(os.path.dirname(os.path.abspath(__file__)), step + ".py")):
            continue
        print(f"== {step[len('road_'):]} ==")
        importlib.import_module(step).run(state)
    print("main road done")


if __name__ == "__main__":
    main()
