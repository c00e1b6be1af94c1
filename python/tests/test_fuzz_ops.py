"""A few short random operation scripts in the test run (fuzz_ops.py runs longer ones in CI)."""
import gc

import pytest

import fuzz_ops
from quill._quill import _diagnostics as diag


@pytest.mark.parametrize("seed", range(8))
def test_random_scripts_keep_lifetimes(seed):
    diag.track_lifetimes()
    gc.collect()
    before = diag.live_documents()
    assert fuzz_ops.run(seed, 600) == ""
    assert diag.live_documents() == before
