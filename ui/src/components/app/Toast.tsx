import { CircleCheck } from 'lucide-react';

export function Toast({ text, seq }: { text: string; seq: number }) {
  return (
    <div className="toast-container">
      <div className="toast" key={seq} role="status">
        <CircleCheck size={15} className="toast-icon" />
        <span>{text}</span>
      </div>
    </div>
  );
}
