import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTexts } from '../../state/actions';
import { columnsFor, drawPieces, mapHeight, pieceAt } from './pieceDraw';

interface PieceCanvasProps {
  states: readonly boolean[];
  /** First piece index shown and how many pieces from there. */
  start: number;
  count: number;
  /** Tooltip of one block. */
  tooltip: (index: number, verified: boolean) => string;
  /** Extra classes of the `pieces-grid` box (its look and whether it scrolls come from CSS). */
  className?: string;
}

function isScroller(el: Element): boolean {
  const { overflowY } = getComputedStyle(el);
  return overflowY === 'auto' || overflowY === 'scroll';
}

// Block colours resolved from the theme tokens, read again only when the theme changes.
let colourCache: { theme: string | null; verified: string; pending: string } | null = null;

function blockColours(canvas: HTMLCanvasElement): { verified: string; pending: string } {
  const theme = document.documentElement.getAttribute('data-theme');
  if (!colourCache || colourCache.theme !== theme) {
    // The canvas's CSS colour and outline colour carry the two tokens (see DetailPanel.css).
    const style = getComputedStyle(canvas);
    colourCache = { theme, verified: style.color, pending: style.outlineColor };
  }
  return colourCache;
}

function findScroller(from: HTMLElement): HTMLElement | null {
  for (let el: HTMLElement | null = from; el; el = el.parentElement) {
    if (isScroller(el)) return el;
  }
  return null;
}

/**
 * The piece map: one block per piece, painted on a canvas. The canvas only covers the part of the
 * map that is in view (it sticks to the top of the nearest scrolling box while a spacer gives the
 * map its full height), so a map of tens of thousands of pieces costs one small canvas and a few
 * thousand blocks per paint. Tooltips come from the pointer position.
 */
export function PieceCanvas({ states, start, count, tooltip, className }: PieceCanvasProps) {
  const t = useTexts();
  const spaceRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const scrollerRef = useRef<HTMLElement | null>(null);
  const frameRef = useRef(0);
  // Off-screen maps (cards scrolled away) neither paint nor keep a bitmap until they come into
  // view; without an intersection observer everything counts as visible.
  const visibleRef = useRef(typeof IntersectionObserver === 'undefined');
  const [width, setWidth] = useState(0);
  const [viewHeight, setViewHeight] = useState(0);
  const [tip, setTip] = useState<{ text: string; x: number; y: number } | null>(null);

  const cols = columnsFor(width);
  const totalHeight = mapHeight(count, cols);
  const canvasHeight = Math.min(totalHeight, viewHeight > 0 ? viewHeight : totalHeight);

  // Latest inputs for the painter, so that scroll and theme changes repaint without re-rendering.
  const input = useRef({ states, start, count, cols, canvasHeight, width });
  input.current = { states, start, count, cols, canvasHeight, width };

  const paint = useCallback(() => {
    frameRef.current = 0;
    const canvas = canvasRef.current;
    const space = spaceRef.current;
    if (!canvas || !space || !visibleRef.current) return;
    const { states, start, count, cols, canvasHeight, width } = input.current;
    if (width <= 0 || canvasHeight <= 0) return;
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    const dpr = window.devicePixelRatio || 1;
    const pixelWidth = Math.round(width * dpr);
    const pixelHeight = Math.round(canvasHeight * dpr);
    if (canvas.width !== pixelWidth) canvas.width = pixelWidth;
    if (canvas.height !== pixelHeight) canvas.height = pixelHeight;
    const colours = blockColours(canvas);
    drawPieces(ctx, {
      states,
      start,
      count,
      cols,
      offsetY: canvas.getBoundingClientRect().top - space.getBoundingClientRect().top,
      width,
      height: canvasHeight,
      dpr,
      verifiedColor: colours.verified,
      pendingColor: colours.pending,
    });
  }, []);

  const schedule = useCallback(() => {
    if (!frameRef.current) frameRef.current = requestAnimationFrame(paint);
  }, [paint]);

  // Track the map's width and the height of the box it scrolls in.
  useLayoutEffect(() => {
    const space = spaceRef.current;
    if (!space) return;
    const scroller = findScroller(space);
    scrollerRef.current = scroller;
    const measure = () => {
      setWidth(space.clientWidth);
      setViewHeight(scroller ? scroller.clientHeight : 0);
    };
    measure();
    const onScroll = () => {
      if (visibleRef.current) schedule();
    };
    scroller?.addEventListener('scroll', onScroll, { passive: true });
    let resize: ResizeObserver | null = null;
    if (typeof ResizeObserver !== 'undefined') {
      resize = new ResizeObserver(measure);
      resize.observe(space);
      if (scroller) resize.observe(scroller);
    }
    let sight: IntersectionObserver | null = null;
    if (typeof IntersectionObserver !== 'undefined') {
      sight = new IntersectionObserver(
        (entries) => {
          visibleRef.current = entries[entries.length - 1].isIntersecting;
          if (visibleRef.current) schedule();
          else if (canvasRef.current) canvasRef.current.width = canvasRef.current.height = 0;
        },
        { root: scroller, rootMargin: '64px' },
      );
      sight.observe(space);
    }
    return () => {
      scroller?.removeEventListener('scroll', onScroll);
      resize?.disconnect();
      sight?.disconnect();
    };
  }, [schedule]);

  // A theme switch changes the tokens; repaint with the new colours (the cache notices the switch).
  useEffect(() => {
    if (typeof MutationObserver === 'undefined') return;
    const observer = new MutationObserver(schedule);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    return () => observer.disconnect();
  }, [schedule]);

  useLayoutEffect(() => {
    schedule();
  }, [states, start, count, cols, canvasHeight, width, schedule]);

  useEffect(
    () => () => {
      if (frameRef.current) cancelAnimationFrame(frameRef.current);
    },
    [],
  );

  const onMove = (e: React.MouseEvent<HTMLCanvasElement>) => {
    const space = spaceRef.current;
    if (!space) return;
    const rect = space.getBoundingClientRect();
    const index = pieceAt(e.clientX - rect.left, e.clientY - rect.top, cols, start, count);
    if (index === null) {
      setTip(null);
      return;
    }
    setTip({ text: tooltip(index, !!states[index]), x: e.clientX, y: e.clientY });
  };

  return (
    <div className={className ? `pieces-grid ${className}` : 'pieces-grid'}>
      <div className="piece-canvas-space" ref={spaceRef} style={{ height: totalHeight }}>
        {count > 0 && (
          <canvas
            ref={canvasRef}
            className="piece-canvas"
            style={{ height: canvasHeight }}
            role="img"
            aria-label={`${count} ${t.piecesUnit}`}
            onMouseMove={onMove}
            onMouseLeave={() => setTip(null)}
          />
        )}
      </div>
      {tip && (
        <div className="piece-tooltip" style={{ left: tip.x + 12, top: tip.y + 12 }}>
          {tip.text}
        </div>
      )}
    </div>
  );
}
