import { createRoot } from "react-dom/client";
import { Skeleton } from "./skeleton/Skeleton";
import "./skeleton/skeleton.css";

createRoot(document.getElementById("root")!).render(<Skeleton />);
