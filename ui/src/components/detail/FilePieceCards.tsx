import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { FilePieceCard, CARD_CHROME, CARD_INSET } from './FilePieceCard';
import { columnsFor, mapHeight } from './pieceDraw';
import type { FilePieceSpan } from './pieceSpans';

const CARD_GAP = 6;
/** Cards kept rendered above and below the visible part, in pixels. */
const OVERSCAN = 300;

interface FilePieceCardsProps {
  spans: readonly FilePieceSpan[];
  states: readonly boolean[];
  pieceSize: string;
}

/**
 * The split-by-files column. Card heights follow from the piece counts and the width, so only
 * the cards in view are rendered: a torrent of thousands of files costs a handful of cards.
 */
export function FilePieceCards({ spans, states, pieceSize }: FilePieceCardsProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState({ width: 0, height: 0, top: 0 });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      setBox({ width: el.clientWidth, height: el.clientHeight, top: el.scrollTop });
    };
    measure();
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    const resize = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    resize?.observe(el);
    return () => {
      el.removeEventListener('scroll', onScroll);
      resize?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);

  const cols = columnsFor(box.width - CARD_INSET);
  const { offsets, heights } = useMemo(() => {
    const heights = spans.map((s) => CARD_CHROME + mapHeight(s.count, cols));
    const offsets = new Array<number>(spans.length + 1);
    offsets[0] = 0;
    for (let i = 0; i < spans.length; i++) offsets[i + 1] = offsets[i] + heights[i] + CARD_GAP;
    return { offsets, heights };
  }, [spans, cols]);

  // Before the column is measured (or where nothing is laid out) show the first cards.
  const viewTop = box.height > 0 ? box.top - OVERSCAN : 0;
  const viewBottom = box.height > 0 ? box.top + box.height + OVERSCAN : 20 * (CARD_CHROME + CARD_GAP);
  const shown: number[] = [];
  for (let i = 0; i < spans.length; i++) {
    if (offsets[i] > viewBottom) break;
    if (offsets[i + 1] > viewTop) shown.push(i);
  }

  return (
    <div className="pieces-file-cards" ref={ref}>
      <div className="pieces-file-cards-space" style={{ height: Math.max(0, offsets[spans.length] - CARD_GAP) }}>
        {shown.map((i) => (
          <FilePieceCard
            key={spans[i].file.id}
            span={spans[i]}
            states={states}
            pieceSize={pieceSize}
            top={offsets[i]}
            height={heights[i]}
          />
        ))}
      </div>
    </div>
  );
}
