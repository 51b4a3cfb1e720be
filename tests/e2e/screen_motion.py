"""What a screenshot of the running picture shows of its animation: where the
bar stands and at which phase the grey ramp is, read against the headless
render (torpak-render --indices: 64000 palette indices and the DAC after
start-up), for tests that watch the picture move.

    import screen_motion
    top = screen_motion.bar_top(shot, render, crop)       # 17..54, or None
    phase = screen_motion.ramp_phase(shot, render, crop)  # 0..15, or None

The bar is twelve rows painted in DAC entries 35..46 from its top down, the
first and the last black; it leaves the ramp's pixels alone. Its top moves
one row a refresh between rows 17 and 54. The ramp is entries 16..31 turned
one place a refresh: a phase p shows entry 16 + i in the colour entry
16 + (i + p) mod 16 had at start-up.
"""
from collections import Counter

from screen_compare import RAMP_COUNT, RAMP_FIRST, row_colourings, to8

BAR_FIRST, BAR_ROWS = 35, 12
HIGHEST_TOP, LOWEST_TOP = 17, 54
BAND = (HIGHEST_TOP, LOWEST_TOP + BAR_ROWS - 1)   # every row the bar ever paints: 17..65


def _palette(render):
    dac = render[64000:]
    return [(to8(dac[i * 3]), to8(dac[i * 3 + 1]), to8(dac[i * 3 + 2])) for i in range(256)]


def _row(shot, crop, y):
    """The 320 pixels of screen row y, each at its centre."""
    width, height, pixels = shot
    x0, y0, w, h = crop or (0, 0, width, height)
    sy = y0 + (2 * y + 1) * h // 400
    row = []
    for x in range(320):
        o = (sy * width + x0 + (2 * x + 1) * w // 640) * 3
        row.append(tuple(pixels[o:o + 3]))
    return row


def _is_ramp(index):
    return RAMP_FIRST <= index < RAMP_FIRST + RAMP_COUNT


def bar_top(shot, render, crop=None):
    """The row the bar's top stands at, 17..54, or None when the band does not show the bar.
    Every band pixel the ramp leaves alone must show a bar colour (black for the rows the bar
    has left), and the rows in colour must show entries 36..45 in order from one top, or
    from two neighbouring tops: the program redraws the bar while the beam scans it, so one
    refresh can show the bar's new place above the beam and its old place below. Then the
    higher of the two counts."""
    colours = _palette(render)
    bar_colours = set(colours[BAR_FIRST:BAR_FIRST + BAR_ROWS])
    entry_of = {colours[BAR_FIRST + k]: BAR_FIRST + k for k in range(1, BAR_ROWS - 1)}
    indices = render[:64000]
    tops = []
    for y in range(BAND[0], BAND[1] + 1):
        line = indices[y * 320:(y + 1) * 320]
        row = _row(shot, crop, y)
        seen = Counter(row[x] for x in range(320) if not _is_ramp(line[x]))
        if not seen or not set(seen) <= bar_colours:
            return None
        dominant = seen.most_common(1)[0][0]
        if dominant in entry_of:
            tops.append(y - (entry_of[dominant] - BAR_FIRST))
    places = sorted(set(tops))
    coloured = BAR_ROWS - 2
    if not places or len(places) > 2 or places[-1] - places[0] > 1 or abs(len(tops) - coloured) > 1:
        return None
    return places[0] if HIGHEST_TOP <= places[0] <= LOWEST_TOP else None


def ramp_phase(shot, render, crop=None, rows=range(BAND[1] + 1, 200)):
    """The phase of the ramp that most rows below the band show in every ramp pixel (rows the
    beam drew during the ramp's upload show two phases at once and count for neither); None
    when fewer than half of the rows with ramp pixels agree on one."""
    whole, _ = row_colourings(_palette(render))
    indices = render[:64000]
    votes = [0] * RAMP_COUNT
    rows_with_ramp = 0
    for y in rows:
        line = indices[y * 320:(y + 1) * 320]
        ramp = [x for x in range(320) if _is_ramp(line[x])]
        if not ramp:
            continue
        row = _row(shot, crop, y)
        fits = [p for p, colours in enumerate(whole) if all(row[x] == colours[line[x]] for x in ramp)]
        if len(fits) > 1:   # a row with few ramp pixels may fit several phases: it tells nothing
            continue
        rows_with_ramp += 1
        if fits:
            votes[fits[0]] += 1
    best = max(range(RAMP_COUNT), key=lambda p: votes[p])
    return best if rows_with_ramp and votes[best] * 2 >= rows_with_ramp else None
