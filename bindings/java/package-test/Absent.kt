import dev.kelo.ArriveEvent

// Must NOT compile: an arrival may come without a stop record, so reading the
// stop's id needs a null check.
fun stopId(e: ArriveEvent): String = e.stop.id
